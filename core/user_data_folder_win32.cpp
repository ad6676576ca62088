#include "core/user_data_folder.h"

#include <cstdlib>

namespace VarnossQZ {

// The profile path as the C run-time gives it, in the process's ANSI code page. An empty value
// names no folder (it would make the data folder a path from the drive root).
std::string userProfileFolder()
{
    const char* profile = std::getenv("USERPROFILE");
    return profile != nullptr ? std::string(profile) : std::string();
}

char pathSeparator()
{
    return '\\';
}

} // namespace VarnossQZ
