/*
 * Renders whole channels through a plug-in block by block and lines the output up with the input.
 * The values are set before activation and flushed, then a restart lets the latency settle before
 * it is read. That latency sets how much silence follows the input and how many leading output
 * samples are dropped. A failing step returns false at once with the reason, and the result may
 * then be partly filled.
 */
#include "offline_render.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace qzhost {

namespace {
// The order here is the column order of each readOnly row.
constexpr ParamID kReadOnlyIds[3] = {900, 901, 902};
} // namespace

// Takes "id=value", so "12=0.5" gives {12, 0.5}; on failure setting is left as it was.
bool parseSetting(const std::string& text, std::pair<ParamID, ParamValue>& setting)
{
    const auto equals = text.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size())
        return false;
    const std::string idText = text.substr(0, equals);
    const std::string valueText = text.substr(equals + 1);
    // Digits only, so no sign or space gets through. Ten digits hold the largest id, 4294967295,
    // and cannot overflow strtoull; the range test below stops 9999999999.
    if (idText.find_first_not_of("0123456789") != std::string::npos || idText.size() > 10)
        return false;
    const unsigned long long id = std::strtoull(idText.c_str(), nullptr, 10);
    if (id > 0xFFFFFFFFull)
        return false;
    char* end = nullptr;
    // strtod reports a range error through errno but does not clear it beforehand. The end check
    // then refuses trailing text such as "0.5x".
    errno = 0;
    const double value = std::strtod(valueText.c_str(), &end);
    if (errno != 0 || end != valueText.c_str() + valueText.size() || !std::isfinite(value) || value < 0.0 ||
        value > 1.0)
        return false;
    setting = {ParamID(id), value};
    return true;
}

bool renderOffline(Module& module, const std::vector<std::vector<float>>& input, const RenderRequest& request,
                   RenderResult& result, std::string& error)
{
    const int32 channels = int32(input.size());
    // Also keeps input[0] below from reading an empty list.
    if (channels < 1 || channels > 2) {
        error = "the plug-in takes one or two channels";
        return false;
    }
    const size_t frames = input[0].size();
    if (channels == 2 && input[1].size() != frames) {
        error = "the channels differ in length";
        return false;
    }
    auto instance = PluginInstance::create(module, request.host, error);
    if (!instance)
        return false;
    if (!instance->setup(request.sampleRate, request.blockSize, channels, kOffline)) {
        error = "the plug-in refused the processing set-up";
        return false;
    }
    const auto parameters = instance->parameters();
    for (const auto& [id, value] : request.parameters) {
        const auto known = std::find_if(parameters.begin(), parameters.end(),
                                        [&](const ParameterEntry& p) { return p.id == id; });
        if (known == parameters.end()) {
            error = "the plug-in has no parameter " + std::to_string(id);
            return false;
        }
        instance->setParameter(id, value);
    }
    if (!instance->activate()) {
        error = "the plug-in refused to activate";
        return false;
    }
    // The values reach the processor ahead of the audio; then the host takes the latency they
    // give, as it does when the plug-in reports a latency change.
    instance->flush();
    instance->pump();
    if (!instance->restart()) {
        error = "the plug-in refused to activate again";
        return false;
    }
    result.latency = instance->latency();

    // With 1000 frames, latency 64 and blocks of 512, total is 1064 and the blocks are 512, 512
    // and 40.
    const size_t total = frames + result.latency;
    const size_t block = size_t(request.blockSize);
    AudioBuffers buffers(channels, request.blockSize);
    result.output.assign(size_t(channels), std::vector<float>(frames, 0.0f));
    result.readOnly.clear();
    for (size_t start = 0; start < total; start += block) {
        const size_t n = std::min(block, total - start);
        for (int32 c = 0; c < channels; ++c) {
            for (size_t i = 0; i < n; ++i) {
                const size_t at = start + i;
                buffers.in(c)[i] = at < frames ? input[size_t(c)][at] : 0.0f;
            }
        }
        if (instance->process(buffers, int32(n)) != kResultOk) {
            error = "process failed";
            return false;
        }
        std::array<double, 3> values;
        // Where lastValue has nothing, the entry is NaN, so each processed block still adds a full
        // row.
        for (int k = 0; k < 3; ++k)
            values[size_t(k)] = instance->outputChanges().lastValue(kReadOnlyIds[k]).value_or(
                std::numeric_limits<double>::quiet_NaN());
        result.readOnly.push_back(values);
        for (int32 c = 0; c < channels; ++c) {
            for (size_t i = 0; i < n; ++i) {
                const size_t at = start + i;
                // With latency 64 and 1000 frames, output sample 64 lands at index 0 and sample
                // 1063 at 999; the first 64 are dropped.
                if (at >= result.latency && at - result.latency < frames)
                    result.output[size_t(c)][at - result.latency] = buffers.out(c)[i];
            }
        }
        instance->pump();
    }
    instance->deactivate();
    return true;
}

} // namespace qzhost
