#include "core/user_data_folder.h"

#include <cstdlib>

namespace VarnossQZ {

namespace {

std::string environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

} // namespace

// USERPROFILE when it names a folder, else the home folder; an empty value counts as unset.
std::string userProfileFolder()
{
    std::string profile = environmentValue("USERPROFILE");
    if (profile.empty())
        profile = environmentValue("HOME");
    return profile;
}

char pathSeparator()
{
    return '/';
}

} // namespace VarnossQZ
