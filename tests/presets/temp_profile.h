#pragma once
// A fresh profile folder for one test (HOME and USERPROFILE point at it while the object lives)
// with the update check switched off in it, and where the presets go in it.

#include "temporary_profile.h"

#include <filesystem>
#include <string>

namespace qztest {

class TempProfile {
public:
    TempProfile();
    TempProfile(const TempProfile&) = delete;
    TempProfile& operator=(const TempProfile&) = delete;

private:
    qzhost::TemporaryProfile profile;

public:
    const std::filesystem::path root;          // the profile folder
    const std::filesystem::path dataFolder;    // its Documents/VarnossQZ
    const std::filesystem::path presetsFolder; // its Documents/VarnossQZ/presets
};

// The platform's text line end as files written in text mode have it.
std::string textLineEnd();

// A whole file's bytes; empty when it cannot be read.
std::string fileBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::string& bytes);

} // namespace qztest
