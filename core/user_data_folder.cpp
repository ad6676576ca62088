/*
 * Joins strings into the data folder's path and the file paths inside it, taking the profile
 * folder and separator from the platform's functions.
 */
#include "core/user_data_folder.h"

namespace VarnossQZ {

namespace {

std::string inDataFolder(const char* fileName)
{
    std::string folder = userDataFolder();
    // Going on would yield a separator plus the file name, a path at the root.
    if (folder.empty())
        return folder;
    return folder + pathSeparator() + fileName;
}

} // namespace

std::string userDataFolder()
{
    const std::string profile = userProfileFolder();
    if (profile.empty())
        return profile;
    const char sep = pathSeparator();
    return profile + sep + "Documents" + sep + "VarnossQZ";
}

std::string updateSettingsPath()
{
    return inDataFolder("update-settings.txt");
}

std::string updateCachePath()
{
    return inDataFolder("update-cache.txt");
}

} // namespace VarnossQZ
