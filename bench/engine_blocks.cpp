// Cost per stereo sample of the output clipper, the detector stage, the minimum-phase split and
// the dry allpass.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/dsp_math.h"
#include "engine/gain_computation.h"
#include "engine/minimum_phase_crossover.h"
#include "engine/output_clipper.h"
#include "engine/transient_detector.h"

namespace {

using namespace VarnossQZ;

constexpr int kBlock = 512;

std::vector<double> noise(int n, double amplitude, std::uint32_t seed)
{
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = amplitude * static_cast<double>(static_cast<std::int32_t>(seed)) / 2147483648.0;
    }
    return v;
}

// range(0): sample rate; range(1): clipper mode; range(2): input amplitude in percent.
void BM_OutputClipper(benchmark::State& state)
{
    OutputClipper clipper;
    clipper.prepare(static_cast<double>(state.range(0)));
    clipper.setModeAndCeiling(static_cast<int>(state.range(1)), 0.0);
    const double amplitude = static_cast<double>(state.range(2)) / 100.0;
    const std::vector<double> left = noise(kBlock, amplitude, 1u);
    const std::vector<double> right = noise(kBlock, amplitude, 2u);
    double sum = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            double l = left[static_cast<std::size_t>(i)];
            double r = right[static_cast<std::size_t>(i)];
            sum += clipper.process(l, r, true);
            sum += l + r;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// Two detectors (unlinked stereo) and the gain computation for each, as the engine runs them.
void BM_TransientDetector(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    TransientDetector detectors[2];
    for (TransientDetector& d : detectors) {
        d.prepare(rate);
        d.setTimes(10.0, 200.0, holdWindowSamples(rate, 0.0));
    }
    const ThresholdLevels levels = thresholdLevelsFrom(-30.0);
    const std::vector<double> left = noise(kBlock, 0.5, 3u);
    const std::vector<double> right = noise(kBlock, 0.5, 4u);
    double sum = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            detectors[0].step(safeMagnitude(left[static_cast<std::size_t>(i)]), levels.level);
            detectors[1].step(safeMagnitude(right[static_cast<std::size_t>(i)]), levels.level);
            for (const TransientDetector& d : detectors) {
                sum += computeTransientGain(0.5, -0.5, d.fast(), d.slow(), d.hold(), levels, 1e-12, false).totalDb;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// The block interface; range(0): mode; range(1): input amplitude in percent; range(2): 1 for
// the AVX path (where the processor has it), 0 for SSE2.
void BM_OutputClipperBlock(benchmark::State& state)
{
    OutputClipper clipper;
    clipper.prepare(48000.0);
    clipper.setModeAndCeiling(static_cast<int>(state.range(0)), 0.0);
    clipper.setWideInstructions(state.range(2) != 0);
    const double amplitude = static_cast<double>(state.range(1)) / 100.0;
    const std::vector<double> left = noise(kBlock, amplitude, 1u);
    const std::vector<double> right = noise(kBlock, amplitude, 2u);
    std::vector<double> l(kBlock), r(kBlock), reduction(kBlock);
    for (auto _ : state) {
        l = left;
        r = right;
        clipper.processBlock(l.data(), r.data(), kBlock, true, reduction.data());
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
        benchmark::DoNotOptimize(reduction.data());
    }
    state.SetLabel(clipper.wideInstructions() ? "AVX" : "SSE2");
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// range(0): bands; range(1): 1 for the AVX path (where the processor has it); range(2): 0 for one
// process call per sample, else the block form in chunks of that many samples.
void BM_MinimumPhaseSplit(benchmark::State& state)
{
    const int bands = static_cast<int>(state.range(0));
    const int chunk = static_cast<int>(state.range(2));
    MinimumPhaseCrossover split;
    split.setSampleRate(48000.0);
    const double freqs[7] = {120, 800, 3000, 6000, 9000, 12000, 16000};
    split.design(bands, freqs);
    split.setWideInstructions(state.range(1) != 0);
    const std::vector<double> left = noise(kBlock, 0.5, 5u);
    const std::vector<double> right = noise(kBlock, 0.5, 6u);
    std::vector<double> in(2 * kBlock);
    for (int i = 0; i < kBlock; ++i) {
        in[static_cast<std::size_t>(2 * i)] = left[static_cast<std::size_t>(i)];
        in[static_cast<std::size_t>(2 * i + 1)] = right[static_cast<std::size_t>(i)];
    }
    std::vector<double> out(static_cast<std::size_t>(kBlock * 2 * bands));
    for (auto _ : state) {
        if (chunk == 0) {
            for (int i = 0; i < kBlock; ++i)
                split.process(in.data() + 2 * i, out.data() + 2 * bands * i);
        } else {
            for (int i = 0; i < kBlock; i += chunk)
                split.processBlock(in.data() + 2 * i, chunk, out.data() + 2 * bands * i, 2 * bands);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(split.wideInstructions() ? "AVX" : "SSE2");
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// range(0): sections; range(1): 1 for the AVX path; range(2) as above.
void BM_DryAllpass(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool wide = state.range(1) != 0 && MinimumPhaseCrossover().wideInstructions();
    const int chunk = static_cast<int>(state.range(2));
    StereoSectionCascade cascade;
    const double freqs[7] = {120, 800, 3000, 6000, 9000, 12000, 16000};
    for (int i = 0; i < count; ++i)
        cascade.setSection(i, designCrossoverSection(2, freqs[i], 48000.0));
    const std::vector<double> left = noise(kBlock, 0.5, 7u);
    const std::vector<double> right = noise(kBlock, 0.5, 8u);
    std::vector<double> l(kBlock), r(kBlock);
    for (auto _ : state) {
        l = left;
        r = right;
        if (chunk == 0) {
            for (int i = 0; i < kBlock; ++i) {
                if (wide)
                    cascade.processWide(count, l[static_cast<std::size_t>(i)], r[static_cast<std::size_t>(i)]);
                else
                    cascade.process(count, l[static_cast<std::size_t>(i)], r[static_cast<std::size_t>(i)]);
            }
        } else {
            for (int i = 0; i < kBlock; i += chunk)
                cascade.processBlock(count, l.data() + i, r.data() + i, chunk, wide);
        }
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    state.SetLabel(wide ? "AVX" : "SSE2");
    state.SetItemsProcessed(state.iterations() * kBlock);
}

}  // namespace

BENCHMARK(BM_MinimumPhaseSplit)
    ->ArgNames({"bands", "avx", "chunk"})
    ->Args({4, 1, 0})
    ->Args({4, 1, 64})
    ->Args({4, 1, 8})
    ->Args({4, 1, 1})
    ->Args({4, 0, 0})
    ->Args({4, 0, 64})
    ->Args({2, 1, 64})
    ->Args({3, 1, 64})
    ->Args({8, 1, 64})
    ->Args({8, 1, 0});
BENCHMARK(BM_DryAllpass)
    ->ArgNames({"sections", "avx", "chunk"})
    ->Args({3, 1, 0})
    ->Args({3, 1, 64})
    ->Args({3, 1, 8})
    ->Args({3, 1, 1})
    ->Args({3, 0, 0})
    ->Args({3, 0, 64})
    ->Args({1, 1, 64})
    ->Args({7, 1, 64});
BENCHMARK(BM_OutputClipper)
    ->ArgNames({"rate", "mode", "amp%"})
    ->Args({48000, 1, 50})
    ->Args({48000, 1, 400})
    ->Args({48000, 2, 400})
    ->Args({96000, 1, 50})
    ->Args({96000, 1, 400})
    ->Args({96000, 2, 400})
    ->Args({48000, 0, 400});
BENCHMARK(BM_OutputClipperBlock)
    ->ArgNames({"mode", "amp%", "avx"})
    ->Args({1, 50, 0})
    ->Args({1, 50, 1})
    ->Args({1, 400, 0})
    ->Args({1, 400, 1})
    ->Args({2, 400, 1});
BENCHMARK(BM_TransientDetector)->ArgName("rate")->Arg(48000)->Arg(96000);
