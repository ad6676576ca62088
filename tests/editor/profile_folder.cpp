/*
 * Points HOME and USERPROFILE at a new temporary folder, after saving their old values, and on
 * destruction restores both before deleting the folder.
 */
#include "profile_folder.h"

#include <random>

namespace qztest {

namespace {

// A variable that was not set before is removed again, not left empty.
void restore(const char* name, const std::optional<std::string>& value)
{
    if (value)
        setEnvironmentVariable(name, *value);
    else
        unsetEnvironmentVariable(name);
}

} // namespace

ProfileFolder::ProfileFolder()
{
    std::random_device random;
    folder = std::filesystem::temp_directory_path() /
             ("qz-profile-" + std::to_string(random()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(folder);
    savedHome = readEnvironmentVariable("HOME");
    savedProfile = readEnvironmentVariable("USERPROFILE");
    setEnvironmentVariable("HOME", folder.string());
    setEnvironmentVariable("USERPROFILE", folder.string());
}

ProfileFolder::~ProfileFolder()
{
    restore("HOME", savedHome);
    restore("USERPROFILE", savedProfile);
    // With an error code, a file that cannot be deleted does not throw out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

} // namespace qztest
