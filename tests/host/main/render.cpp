// qzhost render: a sound file through the plug-in at the file's rate and channel count.

#include "commands.h"

#include "offline_render.h"
#include "wav_file.h"

#include <cmath>
#include <cstdio>

namespace qzhost {

// Returns 2 for a malformed setting, 1 when reading, loading, rendering or writing fails, and 0 on
// success. The output is opened only in the last step, so an earlier failure leaves an existing
// file at outPath as it was.
int runRender(const std::string& bundle, const std::string& inPath, const std::string& outPath,
              const std::vector<std::string>& settings)
{
    // Settings are parsed before any file is touched, and they keep the order given, repeated ids
    // included.
    RenderRequest request;
    for (const std::string& text : settings) {
        std::pair<ParamID, ParamValue> setting;
        if (!parseSetting(text, setting)) {
            std::fprintf(stderr, "qzhost: \"%s\" is not id=value with a normalized value 0..1\n", text.c_str());
            return 2;
        }
        request.parameters.push_back(setting);
    }
    std::string error;
    SoundFile in;
    if (!readSoundFile(inPath, in, error)) {
        std::fprintf(stderr, "qzhost: %s\n", error.c_str());
        return 1;
    }
    if (in.channels.size() > 2) {
        std::fprintf(stderr, "qzhost: %s has %zu channels; the plug-in takes one or two\n", inPath.c_str(),
                     in.channels.size());
        return 1;
    }
    auto module = Module::load(bundle, error);
    if (!module) {
        std::fprintf(stderr, "qzhost: %s\n", error.c_str());
        return 1;
    }
    request.sampleRate = in.sampleRate;
    RenderResult result;
    if (!renderOffline(*module, in.channels, request, result, error)) {
        std::fprintf(stderr, "qzhost: %s\n", error.c_str());
        return 1;
    }
    // The input's format code goes with the samples, so a 16-bit WAV input gives a 16-bit WAV
    // output whatever the extension of outPath.
    SoundFile out;
    out.sampleRate = in.sampleRate;
    out.format = in.format;
    out.channels = std::move(result.output);
    if (!writeSoundFile(outPath, out, error)) {
        std::fprintf(stderr, "qzhost: %s\n", error.c_str());
        return 1;
    }
    // With no channels there is no channels[0] to ask for its length, so the frame count falls
    // back to 0.
    std::printf("rendered %zu frames, %zu channel(s) at %.0f Hz; latency %u samples compensated\n",
                out.channels.empty() ? size_t(0) : out.channels[0].size(), out.channels.size(), in.sampleRate,
                unsigned(result.latency));
    return 0;
}

} // namespace qzhost
