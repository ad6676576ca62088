#pragma once
// A fresh profile folder for one test: HOME and USERPROFILE point at it while the object lives,
// so nothing touches the real user's files; the update check is switched off in it.

#include <filesystem>
#include <optional>
#include <string>

namespace qztest {

class TempProfile {
public:
    TempProfile();
    ~TempProfile();
    TempProfile(const TempProfile&) = delete;
    TempProfile& operator=(const TempProfile&) = delete;

    std::filesystem::path root;          // the profile folder
    std::filesystem::path dataFolder;    // its Documents/VarnossQZ
    std::filesystem::path presetsFolder; // its Documents/VarnossQZ/presets

private:
    std::optional<std::string> savedHome;
    std::optional<std::string> savedUserProfile;
};

// Environment access, per platform.
std::optional<std::string> readEnvironment(const char* name);
void setEnvironment(const char* name, const std::optional<std::string>& value);

// The platform's text line end as files written in text mode have it.
std::string textLineEnd();

// A whole file's bytes; empty when it cannot be read.
std::string fileBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::string& bytes);

} // namespace qztest
