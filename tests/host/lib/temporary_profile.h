#pragma once
// A fresh, empty user profile for one test: HOME and USERPROFILE point into a new temporary
// folder while the object lives, so nothing reaches the real user's files. The previous values
// come back and the folder is removed at the end. Its update-settings.txt switches the update
// check off.

#include <filesystem>
#include <optional>
#include <string>

namespace qzhost {

class TemporaryProfile {
public:
    TemporaryProfile();
    ~TemporaryProfile();
    TemporaryProfile(const TemporaryProfile&) = delete;
    TemporaryProfile& operator=(const TemporaryProfile&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    std::optional<std::string> home_;
    std::optional<std::string> userProfile_;
};

// The process environment, as the C run-time sees it.
std::optional<std::string> readEnvironment(const char* name);
void writeEnvironment(const char* name, const std::optional<std::string>& value);

} // namespace qzhost
