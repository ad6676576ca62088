// ShaperEngine::processBlock as real-time factor (seconds of audio per second of processing)
// by scenario, rate, channel count, stereo link and block size; also the worst single block.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/shaper_engine.h"

namespace {

using VarnossQZ::BlockGainPeaks;
using VarnossQZ::MeterBlock;
using VarnossQZ::MeterBlockContext;
using VarnossQZ::ShaperEngine;

// The values travel through the benchmark's integer arguments and are cast back in processBlock,
// so the enum stays unscoped to convert implicitly when Args is filled.
enum Scenario {
    kDefaults,
    kStrong,
    kHardClip,
    kClipOff,
    kEditorOpen,
    kEditorMonitor,
    kMultiband,
    kLinearPhase,
    kSpectral
};

// Starts from default-constructed settings and changes only the fields a scenario needs, so
// kDefaults measures whatever ShaperSettings holds by itself.
ShaperSettings settingsFor(Scenario scenario, bool linked) {
    ShaperSettings s;
    s.stereoLink = linked;
    switch (scenario) {
    case kDefaults:
        break;
    // These three share one set of settings, so the timings of the two editor scenarios differ
    // from kStrong only through the editor and monitor calls in processBlock.
    case kStrong:
    case kEditorOpen:
    case kEditorMonitor:
        s.attack = 0.7;
        s.sustain = -0.5;
        s.threshold = -50.0;
        s.lookahead = 3.0;
        s.detectFilter = 3;
        s.detectFreq = 1200.0;
        s.detectQ = 1.5;
        s.scope = 1;
        s.scopeLink = false;
        s.scopeFreq = 3000.0;
        s.mix = 0.9;
        break;
    case kHardClip:
        s.clip = 2;
        s.ceiling = -6.0;
        s.output = 12.0;
        break;
    case kClipOff:
        s.clip = 0;
        break;
    case kMultiband:
    case kLinearPhase:
        s.multiband = true;
        s.mbPhase = scenario == kLinearPhase ? 1 : 0;
        s.bands[0].attack = 0.5;
        s.bands[1].sustain = -0.5;
        s.bands[2].attack = 0.3;
        break;
    case kSpectral:
        s.spectral = true;
        s.transient = 6.0;
        s.tonal = -3.0;
        break;
    }
    return s;
}

// Drum-like noise bursts over a low tone, the same in every run.
std::vector<float> testSignal(std::size_t n, double rate, double amplitude, std::uint32_t seed) {
    std::vector<float> x(n);
    std::uint32_t state = seed;
    // A burst starts every eighth of a second: 6000 samples at 48 kHz. The rate must be at least
    // 8, or the period becomes zero and the modulo below is undefined.
    const std::size_t period = static_cast<std::size_t>(rate * 0.125);
    // The envelope falls to 1/e in 30 ms, which is 1440 samples at 48 kHz, so about 1.6 % of a
    // burst is left when the next one starts.
    const double decay = std::exp(-1.0 / (0.03 * rate));
    double envelope = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i % period == 0) envelope = 1.0;
        envelope *= decay;
        // A linear congruential step whose unsigned overflow wraps modulo 2^32; the same seed
        // therefore gives the same signal.
        state = state * 1664525u + 1013904223u;
        const double noise = static_cast<double>(static_cast<std::int32_t>(state)) / 2147483648.0;
        // The weights 0.3 and 0.7 add up to 1, which keeps every sample within the given
        // amplitude.
        x[i] = static_cast<float>(amplitude * (0.3 * std::sin(6.283185307179586 * 110.0 * i / rate) +
                                               0.7 * envelope * noise));
    }
    return x;
}

// Args: scenario, rate, channels, linked, block size.
void processBlock(benchmark::State& state) {
    const auto scenario = static_cast<Scenario>(state.range(0));
    const double rate = static_cast<double>(state.range(1));
    const int channels = static_cast<int>(state.range(2));
    const bool linked = state.range(3) != 0;
    const int block = static_cast<int>(state.range(4));

    ShaperEngine engine;
    engine.prepare(rate);
    engine.setParameters(settingsFor(scenario, linked), false);
    engine.reset();
    const bool editor = scenario == kEditorOpen || scenario == kEditorMonitor;
    engine.setEditorOpen(editor);
    engine.setMonitorMode(scenario == kEditorMonitor ? 2 : 0);

    const std::size_t length = static_cast<std::size_t>(rate);  // one second, looped
    const double amplitude = scenario == kHardClip ? 1.0 : 0.5;
    // The two seeds give each channel its own noise over the same tone, so the linked and unlinked
    // cases work on channels that really differ.
    std::vector<float> in[2] = {testSignal(length, rate, amplitude, 1), testSignal(length, rate, amplitude, 2)};
    std::vector<float> out[2] = {std::vector<float>(static_cast<std::size_t>(block)),
                                 std::vector<float>(static_cast<std::size_t>(block))};
    MeterBlock meterBlock;
    // One meter record per sixtieth of a second of audio: 800 samples at 48 kHz, 1600 at 96 kHz.
    const std::int64_t interval = static_cast<std::int64_t>(rate / 60.0);
    std::int64_t sinceBlock = 0;

    std::size_t pos = 0;
    double worst = 0.0;
    std::int64_t samples = 0;
    for (auto _ : state) {
        // Restarts before a block would read past the signal. At 48 kHz, 512-sample blocks restart
        // after 93 blocks, leaving the last 384 samples unread, while 32-sample blocks fit exactly
        // 1500 times.
        if (pos + static_cast<std::size_t>(block) > length) pos = 0;
        const float* inputs[2] = {in[0].data() + pos, in[1].data() + pos};
        float* outputs[2] = {out[0].data(), out[1].data()};
        BlockGainPeaks peaks;
        // This second clock sits inside the library's own timing and spans the meter work too, so
        // the worst block with the editor open includes draining the records.
        const auto start = std::chrono::steady_clock::now();
        engine.processBlock(inputs, outputs, channels, block, peaks);
        if (editor) {
            // What the processor does with the meters while the editor is open.
            for (int k = 0; k < 64 && engine.meterBacklog(); ++k)
                engine.meterBlockSent(engine.fillMeterBlock(meterBlock, MeterBlockContext{}));
            sinceBlock += block;
            if (sinceBlock >= interval) {
                // Keeping the remainder holds the average record rate: at 48 kHz two 512-sample
                // blocks reach 1024, one record is taken and 224 samples carry over.
                sinceBlock %= interval;
                engine.meterBlockSent(engine.fillMeterBlock(meterBlock, MeterBlockContext{}));
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, seconds);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
        pos += static_cast<std::size_t>(block);
        samples += block;
    }
    // kIsRate divides the seconds of audio by the measured time, so 10 s of audio handled in 0.1 s
    // reports 100.
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(samples) / rate, benchmark::Counter::kIsRate);
    state.counters["worst_block_us"] = worst * 1e6;
    // The time one block lasts as audio, to hold against worst_block_us: 512 samples at 48 kHz
    // give about 10667 us, 32 samples about 667 us.
    state.counters["block_budget_us"] = block / rate * 1e6;
}

// Registers twelve runs per scenario: two rates, three channel and link pairings, two block sizes.
// The order of the values in Args must match the range indices read in processBlock.
void scenarioArgs(benchmark::internal::Benchmark* b, Scenario scenario) {
    for (int rate : {48000, 96000})
        for (int channels : {1, 2})
            for (int linked : {1, 0}) {
                // Linking needs two channels, so mono is run once, with the link flag set.
                if (channels == 1 && linked == 0) continue;
                for (int block : {32, 512}) b->Args({scenario, rate, channels, linked, block});
            }
}

}  // namespace

// One function is registered under nine names; each lambda supplies the scenario, because the
// callback given to Apply receives only the benchmark.
BENCHMARK(processBlock)->Name("defaults")->Apply([](auto* b) { scenarioArgs(b, kDefaults); });
BENCHMARK(processBlock)->Name("strong_shaping")->Apply([](auto* b) { scenarioArgs(b, kStrong); });
BENCHMARK(processBlock)->Name("hard_clip_hot")->Apply([](auto* b) { scenarioArgs(b, kHardClip); });
BENCHMARK(processBlock)->Name("clip_off")->Apply([](auto* b) { scenarioArgs(b, kClipOff); });
BENCHMARK(processBlock)->Name("editor_open")->Apply([](auto* b) { scenarioArgs(b, kEditorOpen); });
BENCHMARK(processBlock)->Name("editor_open_delta_monitor")->Apply([](auto* b) { scenarioArgs(b, kEditorMonitor); });
BENCHMARK(processBlock)->Name("multiband_minimum")->Apply([](auto* b) { scenarioArgs(b, kMultiband); });
BENCHMARK(processBlock)->Name("multiband_linear")->Apply([](auto* b) { scenarioArgs(b, kLinearPhase); });
BENCHMARK(processBlock)->Name("spectral")->Apply([](auto* b) { scenarioArgs(b, kSpectral); });
