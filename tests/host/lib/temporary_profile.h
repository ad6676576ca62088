#pragma once
// A fresh, empty user profile for one test: HOME and USERPROFILE point into a new temporary
// folder while the object lives, so nothing reaches the real user's files. The previous values
// come back and the folder is removed at the end. Unless asked for an empty one, it holds an
// update-settings.txt that switches the update check off, so no test asks the update server.

#include <filesystem>
#include <optional>
#include <string>

namespace qzhost {

enum class ProfileContent { UpdateCheckOff, Empty };

class TemporaryProfile {
public:
    explicit TemporaryProfile(ProfileContent content = ProfileContent::UpdateCheckOff);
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
