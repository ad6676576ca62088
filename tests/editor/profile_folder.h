#pragma once
// A fresh, empty profile folder (HOME and USERPROFILE) for the life of one test, so nothing
// the plug-in reads or writes in the user's folder is the real user's.

#include <filesystem>
#include <optional>
#include <string>

namespace qztest {

class ProfileFolder {
public:
    ProfileFolder();
    ~ProfileFolder();
    ProfileFolder(const ProfileFolder&) = delete;
    ProfileFolder& operator=(const ProfileFolder&) = delete;

    const std::filesystem::path& root() const { return folder; }
    // Where the plug-in keeps its files inside this profile.
    std::filesystem::path dataFolder() const { return folder / "Documents" / "VarnossQZ"; }

private:
    std::filesystem::path folder;
    std::optional<std::string> savedHome;
    std::optional<std::string> savedProfile;
};

// The platform's environment calls.
std::optional<std::string> readEnvironmentVariable(const char* name);
void setEnvironmentVariable(const char* name, const std::string& value);
void unsetEnvironmentVariable(const char* name);

} // namespace qztest
