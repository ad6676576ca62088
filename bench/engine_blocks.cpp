// Cost per stereo sample of the output clipper and of the detector stage; the bands' gains of a
// block per sample and as one run.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/dsp_math.h"
#include "engine/gain_computation.h"
#include "engine/gain_computation_wide.h"
#include "engine/processor_features.h"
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

// One channel's four band lanes over a block of bursts, as the multiband detection computes them:
// range(0) 0 per sample with the editor closed, 1 as one run, 2 per sample with the editor open.
void BM_BandGains(benchmark::State& state)
{
    if (!processorHasAvx()) {
        state.SkipWithError("no AVX on this processor");
        return;
    }
    constexpr int kStride = 8;
    std::vector<double> fast(kBlock * kStride), slow(fast.size()), hold(fast.size());
    TransientDetector detectors[4];
    const std::vector<double> x = noise(kBlock * 4, 1.0, 3u);
    for (int b = 0; b < 4; ++b) {
        detectors[b].prepare(48000.0);
        detectors[b].setTimes(10.0, 200.0, 240);
    }
    const ThresholdLevels levels = thresholdLevelsFrom(-40.0);
    for (int j = 0; j < kBlock; ++j)
        for (int b = 0; b < 4; ++b) {
            const double burst = (j + 97 * b) % 256 < 40 ? 0.8 : 0.02;
            TransientDetector& d = detectors[b];
            d.step(burst * std::fabs(x[static_cast<std::size_t>(j * 4 + b)]), levels.level);
            fast[static_cast<std::size_t>(j * kStride + b)] = d.fast();
            slow[static_cast<std::size_t>(j * kStride + b)] = d.slow();
            hold[static_cast<std::size_t>(j * kStride + b)] = d.hold();
        }
    alignas(32) const double attack[4] = {0.5, 0.3, 0.6, 0.2};
    alignas(32) const double sustain[4] = {-0.3, 0.2, -0.4, 0.1};
    std::vector<double> wA(kBlock, 0.7), wS(kBlock, 0.9);
    GainQuadOutput lanes;
    BandGains out;
    std::vector<double> gains(kBlock * kMaxBands * 2), attackGain(kBlock), sustainGain(kBlock);
    auto* gainRows = reinterpret_cast<double(*)[kMaxBands][2]>(gains.data());
    const bool run = state.range(0) == 1;
    const bool force = state.range(0) == 2;
    for (auto _ : state) {
        if (run) {
            const BandQuadRun in{attack, sustain, 0, fast.data(), slow.data(), hold.data(), kStride, wA.data(),
                                 wS.data()};
            computeBandGainsQuadRun(in, kBlock, 4, 0, true, 1e-12, lanes,
                                    {gainRows, attackGain.data(), sustainGain.data()});
        } else {
            for (int j = 0; j < kBlock; ++j) {
                const std::size_t at = static_cast<std::size_t>(j * kStride);
                const BandQuadInput in{attack, sustain, fast.data() + at, slow.data() + at, hold.data() + at,
                                       wA[static_cast<std::size_t>(j)], wS[static_cast<std::size_t>(j)]};
                computeBandGainsQuad(in, 4, 0, true, 1e-12, force, lanes, out, gainRows[j]);
                attackGain[static_cast<std::size_t>(j)] = out.summary[0].attackGainDb;
                sustainGain[static_cast<std::size_t>(j)] = out.summary[0].sustainGainDb;
            }
        }
        benchmark::DoNotOptimize(gains.data());
        benchmark::DoNotOptimize(attackGain.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

}  // namespace

BENCHMARK(BM_BandGains)->ArgName("form")->Arg(0)->Arg(1)->Arg(2);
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
