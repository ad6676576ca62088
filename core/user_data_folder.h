#pragma once
// The per-user folder where the plug-in keeps its files (editor size, presets, update check),
// under the user's documents. An empty path means there is no such folder: every user of it
// then skips its file. Nothing here tests or creates the folder; the environment is read anew
// on every call.

#include <string>

namespace VarnossQZ {

std::string userDataFolder();
std::string updateSettingsPath();
std::string updateCachePath();

// The platform's part: the user's profile folder (empty when unknown) and the path separator.
std::string userProfileFolder();
char pathSeparator();

} // namespace VarnossQZ
