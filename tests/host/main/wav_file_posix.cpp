/*
 * Converts between the interleaved float frames of libsndfile and the planar channels of
 * SoundFile. Reading takes the whole file into memory and records its rate and format code;
 * writing weaves the channels back into frames and hands them over in one call. Both functions
 * return false with a message in error on failure.
 */
#include "wav_file.h"

#include <sndfile.h>

namespace qzhost {

bool readSoundFile(const std::string& path, SoundFile& file, std::string& error)
{
    // libsndfile expects a zeroed format when it opens a file for reading.
    SF_INFO info{};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
    if (!sf) {
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.samplerate <= 0 || info.frames < 0) {
        sf_close(sf);
        error = path + " has no usable audio";
        return false;
    }
    std::vector<float> interleaved(size_t(info.frames) * size_t(info.channels));
    const sf_count_t read = sf_readf_float(sf, interleaved.data(), info.frames);
    sf_close(sf);
    file.sampleRate = info.samplerate;
    file.format = info.format;
    // The channels take the number of frames delivered, which can be below info.frames when a file
    // is cut short.
    file.channels.assign(size_t(info.channels), std::vector<float>(size_t(read)));
    for (sf_count_t i = 0; i < read; ++i)
        for (int c = 0; c < info.channels; ++c)
            file.channels[size_t(c)][size_t(i)] = interleaved[size_t(i) * size_t(info.channels) + size_t(c)];
    return true;
}

bool writeSoundFile(const std::string& path, const SoundFile& file, std::string& error)
{
    const int channels = int(file.channels.size());
    // The first channel sets the length, so the others must be at least as long.
    const size_t frames = channels ? file.channels[0].size() : 0;
    SF_INFO info{};
    info.samplerate = int(file.sampleRate);
    info.channels = channels;
    info.format = file.format ? file.format : (SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!sf) {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    // Integer formats clip instead of wrapping around.
    sf_command(sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    std::vector<float> interleaved(frames * size_t(channels));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            interleaved[i * size_t(channels) + size_t(c)] = file.channels[size_t(c)][i];
    const sf_count_t written = sf_writef_float(sf, interleaved.data(), sf_count_t(frames));
    // Closing can still flush data, so its result counts as part of the write.
    const int closed = sf_close(sf);
    if (written != sf_count_t(frames) || closed != 0) {
        error = "writing " + path + " failed";
        return false;
    }
    return true;
}

} // namespace qzhost
