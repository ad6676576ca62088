/*
 * Both sound file functions fail at once with a message in error and leave their other arguments
 * untouched.
 */
#include "wav_file.h"

namespace qzhost {

bool readSoundFile(const std::string&, SoundFile&, std::string& error)
{
    error = "sound files are read by the Linux build only";
    return false;
}

bool writeSoundFile(const std::string&, const SoundFile&, std::string& error)
{
    error = "sound files are written by the Linux build only";
    return false;
}

} // namespace qzhost
