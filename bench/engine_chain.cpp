// Cost per sample of the chain's block forms: the full-band gains of a chunk and their linear
// gains, one sample at a time against the block forms on both instruction paths; and the whole
// engine with the editor open, meter records taken after every block as the processor does.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/gain_computation.h"
#include "engine/processor_features.h"
#include "engine/shaper_engine.h"

namespace {

using namespace VarnossQZ;

constexpr int kChunk = 64;

// Detector-like levels around a -30 dB threshold.
struct Levels {
    // Parallel arrays: index i in all five belongs to the same sample, so they must keep equal
    // lengths.
    std::vector<double> fast, slow, hold, attack, sustain;
};

// The seed is fixed, so the single and block benchmarks get identical input and their times can be
// compared directly.
Levels levels()
{
    Levels l;
    std::uint32_t seed = 7u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // Dropping the low 8 bits keeps the better-mixed high bits of the generator and leaves 24
        // bits, which divided by 2^24 give a value in [0, 1).
        return static_cast<double>(seed >> 8) / 16777216.0;
    };
    for (int i = 0; i < kChunk; ++i) {
        // The offset keeps levels above zero. Fast stays below 0.201, slow below 0.101 and hold
        // below 0.301, so samples fall on both sides of the threshold.
        l.fast.push_back(0.001 + 0.2 * next());
        l.slow.push_back(0.001 + 0.1 * next());
        l.hold.push_back(0.001 + 0.3 * next());
        l.attack.push_back(0.6);
        l.sustain.push_back(-0.4);
    }
    return l;
}

void BM_TransientGainSingle(benchmark::State& state)
{
    const Levels in = levels();
    const ThresholdLevels threshold = thresholdLevelsFrom(-30.0);
    std::vector<double> gains(kChunk);
    for (auto _ : state) {
        for (int i = 0; i < kChunk; ++i) {
            const GainComputation g =
                computeTransientGain(in.attack[i], in.sustain[i], in.fast[i], in.slow[i], in.hold[i], threshold,
                                     1e-12, false);
            // linearGains converts a pair of values, so the same total goes in twice and the
            // second result is dropped.
            double unused;
            linearGains(g.totalDb, g.totalDb, gains[i], unused);
        }
        benchmark::DoNotOptimize(gains.data());
    }
    state.SetItemsProcessed(state.iterations() * kChunk);
}

// range(0): 1 for the AVX path (where the processor has it), 0 for SSE2.
void BM_TransientGainBlock(benchmark::State& state)
{
    const bool wide = state.range(0) != 0;
    const Levels in = levels();
    const ThresholdLevels threshold = thresholdLevelsFrom(-30.0);
    std::vector<double> fields[7];
    for (auto& f : fields) f.resize(kChunk);
    // The run holds only pointers into the seven arrays, which must stay alive and unresized while
    // it is used.
    const GainComputationRun run{fields[0].data(), fields[1].data(), fields[2].data(), fields[3].data(),
                                 fields[4].data(), fields[5].data(), fields[6].data()};
    std::vector<double> gains(kChunk);
    for (auto _ : state) {
        computeTransientGainBlock(in.attack.data(), in.sustain.data(), in.fast.data(), in.slow.data(), in.hold.data(),
                                  kChunk, threshold, 1e-12, false, run, wide);
        // Reads the totals that the call above has just written, so the order of the two calls
        // matters.
        linearGainsBlock(run.totalDb, gains.data(), kChunk, wide);
        benchmark::DoNotOptimize(gains.data());
    }
    state.SetLabel(wide && processorHasAvx() ? "AVX" : "SSE2");
    state.SetItemsProcessed(state.iterations() * kChunk);
}

// range(0): 1 for attack +60 % and sustain -40 %, 0 for the defaults; range(1): monitor mode.
void BM_EngineEditorOpen(benchmark::State& state)
{
    constexpr int kBlock = 512;
    // 94 blocks of 512 are 48128 samples, so one benchmark iteration covers slightly more than a
    // second of audio.
    constexpr int kBlocks = 94;  // about a second at 48 kHz
    std::vector<float> left(kBlock * kBlocks), right(kBlock * kBlocks);
    std::uint32_t seed = 3u;
    double envelope = 0.0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (i % 6000 == 0) envelope = 0.8;
        // Over the 6000 samples between bursts this factor shrinks the envelope to about 5 %, from
        // 0.8 to 0.04.
        envelope *= 0.9995;
        seed = seed * 1664525u + 1013904223u;
        const double x = static_cast<double>(static_cast<std::int32_t>(seed)) / 2147483648.0;
        left[i] = static_cast<float>(envelope * x);
        // The right channel is the left one inverted and scaled by 0.7, so the channels differ in
        // sign and level but share their timing.
        right[i] = static_cast<float>(envelope * -x * 0.7);
    }
    ShaperSettings settings;
    if (state.range(0) != 0) {
        settings.attack = 0.6;
        settings.sustain = -0.4;
    }
    ShaperEngine engine;
    engine.prepare(48000.0);
    engine.setParameters(settings, true);
    engine.setEditorOpen(true);
    engine.setMonitorMode(static_cast<int>(state.range(1)));
    std::vector<float> outL(kBlock), outR(kBlock);
    MeterBlock record;
    MeterBlockContext context;
    for (auto _ : state) {
        for (int b = 0; b < kBlocks; ++b) {
            const float* in[2] = {left.data() + b * kBlock, right.data() + b * kBlock};
            float* out[2] = {outL.data(), outR.data()};
            BlockGainPeaks peaks;
            engine.processBlock(in, out, 2, kBlock, peaks);
            // Takes one record after each block without checking for a backlog, so the metering
            // cost is the same number of calls in every iteration.
            engine.meterBlockSent(engine.fillMeterBlock(record, context));
            benchmark::DoNotOptimize(outL.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock * kBlocks);
}

}  // namespace

// Monitor mode 2 is run only with shaping on, so its cost is read against the {1, 0} run.
BENCHMARK(BM_EngineEditorOpen)->ArgNames({"shaping", "monitor"})->Args({0, 0})->Args({1, 0})->Args({1, 2});
BENCHMARK(BM_TransientGainSingle);
BENCHMARK(BM_TransientGainBlock)->ArgName("avx")->Arg(0)->Arg(1);
