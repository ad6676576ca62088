// Real-time factor of ShaperEngine::processBlock over 60 s of a stereo drum loop at 48 kHz in
// blocks of 512, for the main signal paths, the output clipper alone, every band count and
// every spectral quality. Only the processing call is timed. The worst single block is given
// as a percentage of its deadline (512 samples at 48 kHz = 10.67 ms), as measured and as the
// typical worst (each block at the fastest of the passes, which leaves out preemption).
//
// Under valgrind (callgrind started with --collect-atstart=no) only the processing calls are
// counted, so the instruction count of a run is that of the engine alone: see
// bench/count-instructions. QZ_BENCH_SECONDS shortens the audio (default 60 s).

#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/output_clipper.h"
#include "engine/shaper_engine.h"

namespace {

using VarnossQZ::BlockGainPeaks;
using VarnossQZ::OutputClipper;
using VarnossQZ::ShaperEngine;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

int audioSeconds()
{
    const char* text = std::getenv("QZ_BENCH_SECONDS");
    const int seconds = text ? std::atoi(text) : 60;
    return std::clamp(seconds, 1, 600);
}

// Timed passes over the whole loop; the fastest one counts (the machine may be busy).
int passes() { return RUNNING_ON_VALGRIND ? 1 : 3; }

struct Noise {
    std::uint32_t state;
    double next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(static_cast<std::int32_t>(state)) / 2147483648.0;
    }
};

// A 120 bpm drum loop: kick on the beats, snare on 2 and 4, eighth-note hats, a bass line;
// peaks near full scale so the clipper's curve acts on the loudest hits.
struct DrumLoop {
    std::vector<float> left, right;
};

DrumLoop drumLoop(int seconds)
{
    const std::size_t n = static_cast<std::size_t>(seconds * kRate);
    DrumLoop loop{std::vector<float>(n), std::vector<float>(n)};
    const double beat = 0.5 * kRate;
    Noise noise{12345u};
    double hatL = 0.0, hatR = 0.0;  // one-pole high-passed noise states
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i);
        const double inBeat = std::fmod(t, beat) / kRate;                // seconds since the beat
        const double inEighth = std::fmod(t, beat / 2.0) / kRate;
        const int beatIndex = static_cast<int>(t / beat) % 4;
        const double kickPhase = 6.283185307179586 * (50.0 * inBeat + 60.0 * (1.0 - std::exp(-inBeat / 0.03)) * 0.03);
        const double kick = 0.75 * std::exp(-inBeat / 0.12) * std::sin(kickPhase);
        const bool snareBeat = beatIndex == 1 || beatIndex == 3;
        const double wL = noise.next(), wR = noise.next();
        const double snareEnv = snareBeat ? std::exp(-inBeat / 0.07) : 0.0;
        const double snareTone = std::sin(6.283185307179586 * 190.0 * inBeat);
        hatL = 0.6 * hatL + wL;
        hatR = 0.6 * hatR + wR;
        const double hatEnv = 0.12 * std::exp(-inEighth / 0.015);
        const double bass = 0.15 * std::sin(6.283185307179586 * (beatIndex < 2 ? 55.0 : 73.4) * t / kRate);
        const double snareL = snareEnv * (0.45 * wL + 0.2 * snareTone);
        const double snareR = snareEnv * (0.45 * wR + 0.2 * snareTone);
        loop.left[i] = static_cast<float>(kick + snareL + hatEnv * (wL - 0.6 * hatL) * 0.5 + bass);
        loop.right[i] = static_cast<float>(kick + snareR + hatEnv * (wR - 0.6 * hatR) * 0.5 + bass);
    }
    return loop;
}

const DrumLoop& sharedLoop()
{
    static const DrumLoop loop = drumLoop(audioSeconds());
    return loop;
}

ShaperSettings multibandSettings(int bands, int phase)
{
    ShaperSettings s;
    s.multiband = true;
    s.mbBands = bands;
    s.mbPhase = phase;
    const double attacks[4] = {0.5, 0.3, 0.6, 0.2};
    const double sustains[4] = {-0.3, 0.2, -0.4, 0.1};
    for (int b = 0; b < 4; ++b) {
        s.bands[b].attack = attacks[b];
        s.bands[b].sustain = sustains[b];
    }
    return s;
}

ShaperSettings spectralSettings(int quality)
{
    ShaperSettings s;
    s.spectral = true;
    s.quality = quality;
    s.transient = 6.0;
    s.tonal = -3.0;
    return s;
}

struct Timing {
    double seconds = 0.0;      // the fastest pass
    double worstBlock = 0.0;   // the slowest block of the fastest pass, as measured
    double typicalWorst = 0.0; // the slowest block once each block takes its fastest pass
};

template <class ProcessBlock>
Timing timePasses(ProcessBlock&& processBlock, std::size_t length)
{
    // The passes run the same loop again (the engine keeps its state), so each block's work is
    // alike in every pass and its fastest time is its cost without preemption by the other
    // programs on the machine.
    const std::size_t blocks = length / kBlock;
    std::vector<double> fastest(blocks, 1e30);
    Timing best;
    for (int pass = 0; pass < passes(); ++pass) {
        double total = 0.0, worst = 0.0;
        for (std::size_t b = 0; b < blocks; ++b) {
            const auto start = std::chrono::steady_clock::now();
            CALLGRIND_TOGGLE_COLLECT;
            processBlock(b * kBlock);
            CALLGRIND_TOGGLE_COLLECT;
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            total += s;
            worst = std::max(worst, s);
            fastest[b] = std::min(fastest[b], s);
        }
        if (pass == 0 || total < best.seconds) {
            best.seconds = total;
            best.worstBlock = worst;
        }
    }
    for (double s : fastest) best.typicalWorst = std::max(best.typicalWorst, s);
    return best;
}

void report(benchmark::State& state, const Timing& timing, std::size_t length)
{
    const double audio = static_cast<double>(length - length % kBlock) / kRate;
    state.SetIterationTime(timing.seconds);
    state.counters["realtime_x"] = audio / timing.seconds;
    state.counters["worst_block_pct"] = 100.0 * timing.worstBlock / (kBlock / kRate);
    state.counters["typical_worst_block_pct"] = 100.0 * timing.typicalWorst / (kBlock / kRate);
    state.counters["audio_s"] = audio;
}

void runEngine(benchmark::State& state, const ShaperSettings& settings)
{
    const DrumLoop& loop = sharedLoop();
    std::vector<float> outL(kBlock), outR(kBlock);
    for (auto _ : state) {
        ShaperEngine engine;
        engine.prepare(kRate);
        engine.setParameters(settings, true);
        engine.reset();
        const Timing timing = timePasses(
            [&](std::size_t pos) {
                const float* in[2] = {loop.left.data() + pos, loop.right.data() + pos};
                float* out[2] = {outL.data(), outR.data()};
                BlockGainPeaks peaks;
                engine.processBlock(in, out, 2, kBlock, peaks);
                benchmark::DoNotOptimize(outL.data());
                benchmark::ClobberMemory();
            },
            loop.left.size());
        report(state, timing, loop.left.size());
    }
}

void clipOffNeutral(benchmark::State& state)
{
    ShaperSettings s;
    s.clip = 0;
    runEngine(state, s);
}

void defaultsSoftClip(benchmark::State& state) { runEngine(state, ShaperSettings{}); }

void attackSustain(benchmark::State& state)
{
    ShaperSettings s;
    s.attack = 0.6;
    s.sustain = -0.4;
    runEngine(state, s);
}

void multiband(benchmark::State& state)
{
    runEngine(state, multibandSettings(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
}

void linearSpectralLookahead(benchmark::State& state)
{
    ShaperSettings s = multibandSettings(4, 1);
    s.spectral = true;
    s.quality = 2;
    s.transient = 6.0;
    s.tonal = -3.0;
    s.lookahead = 2.0;
    runEngine(state, s);
}

void spectral(benchmark::State& state) { runEngine(state, spectralSettings(static_cast<int>(state.range(0)))); }

// The output clipper alone, Soft at 0 dB as by default, sample by sample as the engine runs it.
void clipperAlone(benchmark::State& state)
{
    const DrumLoop& loop = sharedLoop();
    std::vector<double> outL(kBlock), outR(kBlock);
    for (auto _ : state) {
        OutputClipper clipper;
        clipper.prepare(kRate);
        clipper.setModeAndCeiling(static_cast<int>(state.range(0)), 0.0);
        double reduction = 0.0;
        const Timing timing = timePasses(
            [&](std::size_t pos) {
                for (int i = 0; i < kBlock; ++i) {
                    double l = loop.left[pos + static_cast<std::size_t>(i)];
                    double r = loop.right[pos + static_cast<std::size_t>(i)];
                    reduction = std::max(reduction, clipper.process(l, r, true));
                    outL[static_cast<std::size_t>(i)] = l;
                    outR[static_cast<std::size_t>(i)] = r;
                }
                benchmark::DoNotOptimize(outL.data());
                benchmark::DoNotOptimize(outR.data());
                benchmark::ClobberMemory();
            },
            loop.left.size());
        benchmark::DoNotOptimize(reduction);
        report(state, timing, loop.left.size());
    }
}

// The same through the block interface.
void clipperBlock(benchmark::State& state)
{
    const DrumLoop& loop = sharedLoop();
    std::vector<double> outL(kBlock), outR(kBlock), reductions(kBlock);
    for (auto _ : state) {
        OutputClipper clipper;
        clipper.prepare(kRate);
        clipper.setModeAndCeiling(static_cast<int>(state.range(0)), 0.0);
        double reduction = 0.0;
        const Timing timing = timePasses(
            [&](std::size_t pos) {
                for (int i = 0; i < kBlock; ++i) {
                    outL[static_cast<std::size_t>(i)] = loop.left[pos + static_cast<std::size_t>(i)];
                    outR[static_cast<std::size_t>(i)] = loop.right[pos + static_cast<std::size_t>(i)];
                }
                clipper.processBlock(outL.data(), outR.data(), kBlock, true, reductions.data());
                for (double g : reductions) reduction = std::max(reduction, g);
                benchmark::DoNotOptimize(outL.data());
                benchmark::DoNotOptimize(outR.data());
                benchmark::ClobberMemory();
            },
            loop.left.size());
        benchmark::DoNotOptimize(reduction);
        report(state, timing, loop.left.size());
    }
}

void oneRun(benchmark::internal::Benchmark* b)
{
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

// The five main paths.
BENCHMARK(clipOffNeutral)->Name("path/clip_off_neutral")->Apply(oneRun);
BENCHMARK(defaultsSoftClip)->Name("path/defaults_soft_clip")->Apply(oneRun);
BENCHMARK(attackSustain)->Name("path/attack60_sustain-40")->Apply(oneRun);
BENCHMARK(multiband)->Name("path/multiband4_minimum")->Args({4, 0})->Apply(oneRun);
BENCHMARK(multiband)->Name("path/multiband4_linear")->Args({4, 1})->Apply(oneRun);
BENCHMARK(linearSpectralLookahead)->Name("path/multiband4_linear_spectral_high_lookahead")->Apply(oneRun);

// The clipper alone: Soft and Hard.
BENCHMARK(clipperAlone)->Name("clipper/soft")->Arg(1)->Apply(oneRun);
BENCHMARK(clipperAlone)->Name("clipper/hard")->Arg(2)->Apply(oneRun);
BENCHMARK(clipperBlock)->Name("clipper/soft_block")->Arg(1)->Apply(oneRun);
BENCHMARK(clipperBlock)->Name("clipper/hard_block")->Arg(2)->Apply(oneRun);

// Per band count and phase.
BENCHMARK(multiband)->Name("bands/minimum")->ArgNames({"bands", "phase"})->Args({2, 0})->Args({3, 0})->Args({4, 0})->Apply(oneRun);
BENCHMARK(multiband)->Name("bands/linear")->ArgNames({"bands", "phase"})->Args({2, 1})->Args({3, 1})->Args({4, 1})->Apply(oneRun);

// Per spectral quality: Fast, Normal, High.
BENCHMARK(spectral)->Name("spectral")->ArgName("quality")->Arg(0)->Arg(1)->Arg(2)->Apply(oneRun);
