// Real-time factor of the engine with its multiband and spectral sections, with the editor
// open (meters, masks and display levels running), and the slowest single 128-sample call.
// The slowest call is reported twice: as measured (preemption on a busy machine included),
// and as the typical worst: the work repeats with a period of at most 64 blocks, so the median
// time of each block position in that period is its cost without interference, and the
// largest of those is the slowest call the work itself makes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "engine/shaper_engine.h"

namespace {

using VarnossQZ::BlockGainPeaks;
using VarnossQZ::ShaperEngine;

struct Case {
    const char* name;
    bool multiband;
    int phase;
    bool spectral;
    int quality;
    bool automateCrossovers;
};

const Case kCases[] = {
    {"basic", false, 0, false, 1, false},
    {"multiband4_minimum", true, 0, false, 1, false},
    {"multiband4_linear", true, 1, false, 1, false},
    {"spectral_fast", false, 0, true, 0, false},
    {"spectral_normal", false, 0, true, 1, false},
    {"spectral_high", false, 0, true, 2, false},
    {"linear_plus_spectral_high", true, 1, true, 2, false},
    {"multiband4_linear_crossover_automation", true, 1, false, 1, true},
};

constexpr int kBlock = 128;
constexpr int kPeriod = 64;

void engineSections(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    const double rate = static_cast<double>(state.range(1));

    ShaperEngine engine;
    engine.prepare(rate);
    ShaperSettings s;
    s.attack = 0.5;
    s.sustain = -0.3;
    s.multiband = c.multiband;
    s.mbBands = 4;
    s.mbPhase = c.phase;
    s.spectral = c.spectral;
    s.quality = c.quality;
    s.transient = 4;
    s.tonal = -3;
    for (int b = 0; b < 4; ++b) {
        s.bands[b].attack = 0.6 - 0.3 * b;
        s.bands[b].sustain = 0.2;
    }
    engine.setEditorOpen(true);
    engine.setParameters(s, false);
    engine.reset();

    // One second of decaying noise bursts over a tone, looped.
    const int length = static_cast<int>(rate);
    std::vector<float> left(static_cast<std::size_t>(length)), right(left.size());
    unsigned seed = 1;
    double envelope = 0;
    for (int i = 0; i < length; ++i) {
        if (i % (length / 8) == 0)
            envelope = 1;
        envelope *= std::exp(-1.0 / (0.03 * rate));
        seed = seed * 1664525u + 1013904223u;
        const double n = (seed >> 8) / 8388608.0 - 1.0;
        const double tone = 0.2 * std::sin(6.283185307179586 * 180.0 * i / rate);
        left[i] = static_cast<float>(0.4 * (tone + envelope * n));
        right[i] = static_cast<float>(0.4 * (tone - envelope * n));
    }
    std::vector<float> outL(kBlock), outR(kBlock);

    int pos = 0;
    long blocks = 0;
    double worst = 0;
    std::vector<std::vector<double>> timesAt(kPeriod);
    for (auto _ : state) {
        if (c.automateCrossovers) {
            s.crossover1 = 150 + (blocks % 64);
            engine.setParameters(s, false);
        }
        const float* in[2] = {left.data() + pos, right.data() + pos};
        float* out[2] = {outL.data(), outR.data()};
        BlockGainPeaks peaks;
        const auto start = std::chrono::steady_clock::now();
        engine.processBlock(in, out, 2, kBlock, peaks);
        const auto stop = std::chrono::steady_clock::now();
        const double took = std::chrono::duration<double, std::micro>(stop - start).count();
        worst = std::max(worst, took);
        timesAt[static_cast<std::size_t>(blocks % kPeriod)].push_back(took);
        benchmark::DoNotOptimize(outL.data());
        // What the processor does with the editor open: consume slices and levels.
        if (engine.sliceCount() >= 32)
            engine.dropSentSlices(engine.sliceCount());
        if (blocks % 8 == 0)
            benchmark::DoNotOptimize(engine.takeSpectralLevels());
        pos += kBlock;
        if (pos + kBlock > length)
            pos = 0;
        ++blocks;
    }
    state.SetLabel(c.name);
    const double audioSeconds = static_cast<double>(blocks) * kBlock / rate;
    state.counters["realtime_x"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["worst_call_us"] = worst;
    if (blocks >= 4 * kPeriod) {
        double typicalWorst = 0;
        for (auto& times : timesAt) {
            std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
            typicalWorst = std::max(typicalWorst, times[times.size() / 2]);
        }
        state.counters["typical_worst_us"] = typicalWorst;
    }
    state.counters["block_budget_us"] = kBlock / rate * 1e6;
}

void cases(benchmark::internal::Benchmark* b)
{
    for (int rate : {48000, 192000})
        for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i)
            b->Args({i, rate});
}

BENCHMARK(engineSections)->Apply(cases)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
