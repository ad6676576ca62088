#pragma once
// Test signals and a block-wise runner for ShaperEngine.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/shaper_engine.h"

namespace enginetest {

using VarnossQZ::BlockGainPeaks;
using VarnossQZ::ShaperEngine;

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
    explicit Stereo(std::size_t n = 0) : left(n, 0.0f), right(n, 0.0f) {}
    std::size_t size() const { return left.size(); }
};

// Deterministic noise in -1..1.
inline float noiseSample(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<std::int32_t>(state)) / 2147483648.0f;
}

// Decaying noise bursts every `period` samples, different in each channel: transients
// with a tail, which make every detector stage work.
inline Stereo drumLoop(std::size_t n, double rate, double amplitude = 0.5, std::uint32_t seed = 1) {
    Stereo s(n);
    std::uint32_t state = seed;
    std::size_t period = static_cast<std::size_t>(rate * 0.125);
    double decay = std::exp(-1.0 / (0.03 * rate));
    double envelope = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i % period == period / 8) envelope = 1.0;
        envelope *= decay;
        double tone = std::sin(6.283185307179586 * 180.0 * static_cast<double>(i) / rate);
        double a = amplitude * (0.3 * tone + 0.7 * envelope * noiseSample(state));
        double b = amplitude * (0.3 * tone + 0.7 * envelope * noiseSample(state));
        s.left[i] = static_cast<float>(a);
        s.right[i] = static_cast<float>(b);
    }
    return s;
}

// Runs the engine over the whole signal in blocks of `block` samples.
inline Stereo run(ShaperEngine& engine, const Stereo& in, int channels, int block,
                  BlockGainPeaks* lastPeaks = nullptr) {
    Stereo out(in.size());
    std::size_t pos = 0;
    while (pos < in.size()) {
        int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), in.size() - pos));
        const float* inputs[2] = {in.left.data() + pos, in.right.data() + pos};
        float* outputs[2] = {out.left.data() + pos, out.right.data() + pos};
        BlockGainPeaks peaks;
        engine.processBlock(inputs, outputs, channels, n, peaks);
        if (lastPeaks) *lastPeaks = peaks;
        pos += static_cast<std::size_t>(n);
    }
    return out;
}

// Settings under which the engine only delays: no shaping and no clipper.
inline ShaperSettings neutralSettings() {
    ShaperSettings s;
    s.clip = 0;
    return s;
}

inline constexpr double kRates[] = {44100.0, 48000.0, 96000.0, 192000.0};

}  // namespace enginetest
