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

// Strong single-band shaping through every detector stage, the scope filter and lookahead.
inline ShaperSettings strongShaping() {
    ShaperSettings s;
    s.attack = 0.8;
    s.sustain = -0.6;
    s.attackTime = 5.0;
    s.sustainTime = 120.0;
    s.threshold = -50.0;
    s.lookahead = 2.0;
    s.stereoLink = false;
    s.detectFilter = 3;
    s.detectFreq = 1500.0;
    s.detectQ = 2.0;
    s.scope = 1;
    s.scopeLink = false;
    s.scopeFreq = 3000.0;
    s.mix = 0.8;
    s.output = 3.0;
    s.clip = 2;
    s.ceiling = -3.0;
    return s;
}

inline ShaperSettings multibandShaping(int phase) {
    ShaperSettings s = strongShaping();
    s.multiband = true;
    s.mbBands = 3;
    s.mbPhase = phase;
    s.bands[0].attack = 0.5;
    s.bands[1].sustain = -0.7;
    s.bands[2].attack = -0.4;
    s.bands[2].sustain = 0.6;
    return s;
}

inline ShaperSettings spectralShaping(int quality) {
    ShaperSettings s = strongShaping();
    s.spectral = true;
    s.quality = quality;
    s.transient = 6.0;
    s.tonal = -4.0;
    s.sensitivity = 3.0;
    return s;
}

struct NamedSettings {
    const char* name;
    ShaperSettings settings;
};

// One of each kind of signal path.
inline std::vector<NamedSettings> pathSettings() {
    return {
        {"defaults", ShaperSettings{}},
        {"strong", strongShaping()},
        {"multibandMinimum", multibandShaping(0)},
        {"multibandLinear", multibandShaping(1)},
        {"spectral", spectralShaping(0)},
    };
}

// Processes `in` with new settings taking effect at sample `at`, in blocks of `block`
// samples on either side.
inline Stereo runWithChange(ShaperEngine& engine, const Stereo& in, int channels, int block, std::size_t at,
                            const ShaperSettings& change) {
    Stereo out(in.size());
    std::size_t pos = 0;
    bool changed = false;
    while (pos < in.size()) {
        if (!changed && pos == at) {
            engine.setParameters(change, false);
            changed = true;
        }
        std::size_t limit = (!changed && at > pos) ? at : in.size();
        int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), limit - pos));
        const float* inputs[2] = {in.left.data() + pos, in.right.data() + pos};
        float* outputs[2] = {out.left.data() + pos, out.right.data() + pos};
        BlockGainPeaks peaks;
        engine.processBlock(inputs, outputs, channels, n, peaks);
        pos += static_cast<std::size_t>(n);
    }
    return out;
}

inline void prepareWith(ShaperEngine& engine, double rate, const ShaperSettings& s) {
    engine.prepare(rate);
    engine.setParameters(s, false);
    engine.reset();
}

// The signal delayed by n samples, silence before.
inline float delayed(const std::vector<float>& x, std::size_t i, std::size_t n) {
    return i >= n ? x[i - n] : 0.0f;
}

}  // namespace enginetest
