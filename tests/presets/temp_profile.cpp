#include "tests/presets/temp_profile.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qztest {

namespace fs = std::filesystem;

TempProfile::TempProfile()
    : savedHome(readEnvironment("HOME")), savedUserProfile(readEnvironment("USERPROFILE"))
{
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    root = fs::temp_directory_path() /
           ("qz-presets-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    fs::create_directories(root);
    dataFolder = root / "Documents" / "VarnossQZ";
    presetsFolder = dataFolder / "presets";
    fs::create_directories(dataFolder);
    writeBytes(dataFolder / "update-settings.txt", "varnossqz-update-settings 1\ncheck=0\nskip=\nremind_until=0\n");
    setEnvironment("HOME", root.string());
    setEnvironment("USERPROFILE", root.string());
}

TempProfile::~TempProfile()
{
    setEnvironment("HOME", savedHome);
    setEnvironment("USERPROFILE", savedUserProfile);
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

std::string fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace qztest
