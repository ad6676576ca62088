#pragma once
// Sound files for qzhost, planar float samples. The Linux build reads and writes them with
// libsndfile; the Windows build has no file support.

#include <string>
#include <vector>

namespace qzhost {

struct SoundFile {
    double sampleRate = 0;
    std::vector<std::vector<float>> channels;
    int format = 0; // the file's own format code, kept so a render writes what it read
};

bool readSoundFile(const std::string& path, SoundFile& file, std::string& error);
// With format 0 the file is 32-bit float WAV.
bool writeSoundFile(const std::string& path, const SoundFile& file, std::string& error);

} // namespace qzhost
