/*
 * Points the home folder variables at a fresh folder for the object's lifetime, then restores
 * their earlier values and deletes the folder. The variables belong to the whole process, so two
 * overlapping profiles must end in reverse order of creation.
 */
#include "temporary_profile.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>

namespace qzhost {

namespace {

std::filesystem::path makeFolder()
{
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        const auto name = "qz-profile-" + std::to_string(random()) + "-" + std::to_string(counter++);
        std::error_code error;
        // Without an error, false means the name is already taken, so the loop tries another with
        // the next counter value.
        if (std::filesystem::create_directory(base / name, error))
            return base / name;
        if (error)
            return base / name; // an unusable temp folder fails the tests that write to it
    }
}

} // namespace

// Tells an unset variable (nullopt) from one set to an empty string.
std::optional<std::string> readEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

TemporaryProfile::TemporaryProfile(ProfileContent content)
    : folder_(makeFolder()), home_(readEnvironment("HOME")), userProfile_(readEnvironment("USERPROFILE"))
{
    // The earlier values were read in the initializer list, before these writes replace them.
    writeEnvironment("HOME", folder_.string());
    writeEnvironment("USERPROFILE", folder_.string());
    if (content == ProfileContent::Empty)
        return;
    const auto data = folder_ / "Documents" / "VarnossQZ";
    std::error_code error;
    std::filesystem::create_directories(data, error);
    std::ofstream(data / "update-settings.txt", std::ios::binary)
        << "varnossqz-update-settings 1\ncheck=0\nskip=\nremind_until=0\n";
}

TemporaryProfile::~TemporaryProfile()
{
    writeEnvironment("HOME", home_);
    writeEnvironment("USERPROFILE", userProfile_);
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

} // namespace qzhost
