/*
 * Lays out the profile folder for a preset test and reads and writes files byte for byte. The
 * presets folder is not created here; writePreset makes it when needed.
 */
#include "tests/presets/temp_profile.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qztest {

namespace fs = std::filesystem;

TempProfile::TempProfile()
    : root(profile.folder()), dataFolder(root / "Documents" / "VarnossQZ"), presetsFolder(dataFolder / "presets")
{
    fs::create_directories(dataFolder);
    writeBytes(dataFolder / "update-settings.txt", "varnossqz-update-settings 1\ncheck=0\nskip=\nremind_until=0\n");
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
    // Flushing here shows a failed open or write, which the stream's destructor would hide.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace qztest
