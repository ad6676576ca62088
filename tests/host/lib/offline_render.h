#pragma once
// Audio through one fresh plug-in instance, as a host renders a file: the given parameter values
// set before processing starts, the plug-in's latency compensated in the result.

#include "module.h"
#include "plugin_instance.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace qzhost {

struct RenderRequest {
    double sampleRate = 48000.0;
    int32 blockSize = 512;
    std::vector<std::pair<ParamID, ParamValue>> parameters; // normalized values
    HostOptions host;
};

struct RenderResult {
    std::vector<std::vector<float>> output; // as many frames as the input
    uint32 latency = 0;
    // The values of the read-only parameters 900, 901 and 902 that each block reported
    // (normalized; NaN where a block reported none).
    std::vector<std::array<double, 3>> readOnly;
};

// `input` holds one or two channels of equal length. False on failure, with the reason in `error`.
bool renderOffline(Module& module, const std::vector<std::vector<float>>& input, const RenderRequest& request,
                   RenderResult& result, std::string& error);

// Parses "id=value" with a normalized value in 0..1.
bool parseSetting(const std::string& text, std::pair<ParamID, ParamValue>& setting);

} // namespace qzhost
