// Cost per stereo sample of the output clipper, the detector stage, the minimum-phase split,
// the dry allpass, the linear-phase crossover, the spectral split, and the bands' gains of a
// block per sample and as one run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/band_detectors.h"
#include "engine/dsp_math.h"
#include "engine/gain_computation.h"
#include "engine/gain_computation_wide.h"
#include "engine/linear_phase_crossover.h"
#include "engine/minimum_phase_crossover.h"
#include "engine/multiband_section.h"
#include "engine/output_clipper.h"
#include "engine/processor_features.h"
#include "engine/spectral_medians.h"
#include "engine/spectral_splitter.h"
#include "engine/transient_detector.h"

namespace {

using namespace VarnossQZ;

// A multiple of the chunk sizes 1, 8 and 64 registered below; several loops depend on this because
// they pass the chunk size without shortening the last call.
constexpr int kBlock = 512;

// Returns repeatable noise in [-amplitude, amplitude): the wrapped 32-bit state is read as signed
// and divided by 2^31. The seed is a by-value copy, so calls don't affect each other, and
// different seeds give different channels.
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
    // The percentage becomes a linear factor: 50 gives noise within 0.5, 400 gives noise reaching
    // 4.0.
    const double amplitude = static_cast<double>(state.range(2)) / 100.0;
    const std::vector<double> left = noise(kBlock, amplitude, 1u);
    const std::vector<double> right = noise(kBlock, amplitude, 2u);
    double sum = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            // Fresh copies for each sample leave the source noise untouched, so every pass feeds
            // the same input.
            double l = left[static_cast<std::size_t>(i)];
            double r = right[static_cast<std::size_t>(i)];
            // The return value and both channels go into one sum that is handed to DoNotOptimize,
            // so the compiler can't discard any of the results.
            sum += clipper.process(l, r, true);
            sum += l + r;
        }
        benchmark::DoNotOptimize(sum);
    }
    // An item is one stereo sample, not one channel's value, so the reported rate can be compared
    // with the other stereo benchmarks in these files.
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// Two detectors (unlinked stereo) and the gain computation for each, as the engine runs them.
void BM_TransientDetector(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    TransientDetector detectors[2];
    for (TransientDetector& d : detectors) {
        d.prepare(rate);
        // The hold length is given in samples and derived from the rate, so the 48 and 96 kHz runs
        // may use windows of different lengths.
        d.setTimes(10.0, 200.0, holdWindowSamples(rate, 0.0));
    }
    const ThresholdLevels levels = thresholdLevelsFrom(-30.0);
    const std::vector<double> left = noise(kBlock, 0.5, 3u);
    const std::vector<double> right = noise(kBlock, 0.5, 4u);
    double sum = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            // Both detectors advance before either gain is computed, and each takes the magnitude
            // of its own channel against the same threshold level.
            detectors[0].step(safeMagnitude(left[static_cast<std::size_t>(i)]), levels.level);
            detectors[1].step(safeMagnitude(right[static_cast<std::size_t>(i)]), levels.level);
            for (const TransientDetector& d : detectors) {
                // Attack and sustain amounts are fixed at 0.5 and -0.5, so both parts of the gain
                // have work to do. Adding totalDb to the sum keeps the computation alive.
                sum += computeTransientGain(0.5, -0.5, d.fast(), d.slow(), d.hold(), levels, 1e-12, false).totalDb;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// The running median over one frame's bins; range(0): bins; range(1): half width; range(2): 1 for
// AVX, 0 for SSE2.
void BM_RunningMedians(benchmark::State& state)
{
    const int bins = static_cast<int>(state.range(0));
    const int halfWidth = static_cast<int>(state.range(1));
    // A request for AVX counts only where the processor has it. The label below uses this combined
    // flag, so a fallback run is reported as SSE2 whatever its argument says.
    const bool wide = state.range(2) != 0 && processorHasAvx();
    std::vector<float> values(static_cast<std::size_t>(bins));
    // The noise is squared below, which gives non-negative values between 0 and 1 that crowd
    // towards zero.
    const std::vector<double> source = noise(bins, 1.0, 7u);
    for (int i = 0; i < bins; ++i)
        values[static_cast<std::size_t>(i)] = static_cast<float>(source[static_cast<std::size_t>(i)] *
                                                                 source[static_cast<std::size_t>(i)]);
    // The scratch size comes from runningMedianScratch and depends on the bin count, so it has to
    // follow any change to bins.
    std::vector<float> out(values.size()), scratch(static_cast<std::size_t>(runningMedianScratch(bins)));
    for (auto _ : state) {
        runningMedians(values.data(), bins, halfWidth, out.data(), scratch.data(), wide);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(wide ? "AVX" : "SSE2");
    // An item here is one bin of the frame, unlike the stereo samples counted elsewhere, so these
    // rates don't compare directly with the others.
    state.SetItemsProcessed(state.iterations() * bins);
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
        // The clipper works in these buffers, so they are refilled on each pass; otherwise later
        // passes would process signal that had already been clipped. The copies are part of the
        // measured time but don't allocate, because the sizes match.
        l = left;
        r = right;
        clipper.processBlock(l.data(), r.data(), kBlock, true, reduction.data());
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
        benchmark::DoNotOptimize(reduction.data());
    }
    // The label asks the clipper which path it uses instead of repeating the argument, so it stays
    // right when AVX was requested but isn't available.
    state.SetLabel(clipper.wideInstructions() ? "AVX" : "SSE2");
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// The spectral split at 48 kHz with unequal gains (masks computed every frame); range(0): quality;
// range(1): 0 one call per sample, else chunks of that many samples; range(2): 1 for AVX, 0 for SSE2.
void BM_SpectralSplitter(benchmark::State& state)
{
    SpectralSplitter splitter;
    splitter.setWideInstructions(state.range(2) != 0);
    splitter.prepare(48000.0);
    splitter.configure(static_cast<int>(state.range(0)));
    SpectralSettings settings;
    settings.transientDb = 6.0;
    settings.tonalDb = -3.0;
    splitter.setGains(settings);
    const int chunk = static_cast<int>(state.range(1));
    const std::vector<double> left = noise(kBlock, 0.5, 5u);
    const std::vector<double> right = noise(kBlock, 0.5, 6u);
    std::vector<double> wl(kBlock), wr(kBlock), dl(kBlock), dr(kBlock);
    for (auto _ : state) {
        // All four buffers are rewritten by the splitter and so restored on each pass. Both call
        // forms pay for these copies equally, which keeps their difference meaningful.
        wl = left;
        wr = right;
        dl = left;
        dr = right;
        // Zero selects the single-sample form. It must be caught here, because a step of zero in
        // the loop below would never end.
        if (chunk == 0) {
            for (int i = 0; i < kBlock; ++i)
                splitter.processSample(wl[i], wr[i], dl[i], dr[i]);
        } else {
            for (int i = 0; i < kBlock; i += chunk) {
                // Shortens the last chunk when the size doesn't divide 512. With 64 there are
                // eight full calls and no short one.
                const int n = std::min(chunk, kBlock - i);
                splitter.processChunk(wl.data() + i, wr.data() + i, dl.data() + i, dr.data() + i, n);
            }
        }
        benchmark::DoNotOptimize(wl.data());
        benchmark::DoNotOptimize(dl.data());
    }
    state.SetLabel(splitter.wideInstructions() ? "AVX" : "SSE2");
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// The linear-phase crossover at 48 kHz; range(0): bands; range(1): samples per call (1: the
// per-sample form); range(2): 1 for the AVX path (where the processor has it), 0 for SSE2.
void BM_LinearPhaseCrossover(benchmark::State& state)
{
    const int bands = static_cast<int>(state.range(0));
    const int chunk = static_cast<int>(state.range(1));
    LinearPhaseCrossover split;
    split.setWideInstructions(state.range(2) != 0);
    split.setup(48000.0, 4096, 512);
    // Splitting into n bands takes n - 1 edges, so seven ascending frequencies cover the largest
    // registered count of eight bands; fewer bands leave the tail unused.
    const double frequencies[7] = {150.0, 1200.0, 5000.0, 8000.0, 10000.0, 13000.0, 16000.0};
    split.setFrequencies(bands, frequencies);
    split.reset();
    const std::vector<double> left = noise(kBlock, 0.5, 5u);
    const std::vector<double> right = noise(kBlock, 0.5, 6u);
    // Left and right alternate: sample i sits at 2i and 2i + 1, so a chunk starting at sample 64
    // begins at index 128.
    std::vector<double> in(2 * kBlock);
    for (int i = 0; i < kBlock; ++i) {
        in[static_cast<std::size_t>(2 * i)] = left[static_cast<std::size_t>(i)];
        in[static_cast<std::size_t>(2 * i + 1)] = right[static_cast<std::size_t>(i)];
    }
    // Each output sample holds a left and right value per band. Four bands give a stride of 8, so
    // sample 3 starts at index 24 and the whole block takes 4096 values.
    const int stride = 2 * bands;
    std::vector<double> out(static_cast<std::size_t>(kBlock) * stride);
    for (auto _ : state) {
        // Here 1, not 0, picks the single-sample form, unlike the other benchmarks with a chunk
        // argument. A 0 would reach the loop below and never advance it.
        if (chunk == 1) {
            for (int i = 0; i < kBlock; ++i)
                split.processSample(&in[static_cast<std::size_t>(2 * i)], &out[static_cast<std::size_t>(i) * stride]);
        } else {
            for (int i = 0; i < kBlock; i += chunk)
                split.processChunk(&in[static_cast<std::size_t>(2 * i)], std::min(chunk, kBlock - i),
                                   &out[static_cast<std::size_t>(i) * stride], stride);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(split.wideInstructions() ? "AVX" : "SSE2");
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
    // Room for a stereo pair per band and sample: 4096 values for four bands, 8192 for eight.
    std::vector<double> out(static_cast<std::size_t>(kBlock * 2 * bands));
    for (auto _ : state) {
        if (chunk == 0) {
            for (int i = 0; i < kBlock; ++i)
                split.process(in.data() + 2 * i, out.data() + 2 * bands * i);
        } else {
            // The chunk is passed whole, so it must divide 512. With 100, the last call would
            // start at sample 500 and run past both buffers.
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
    // A temporary crossover is asked for its default path, so AVX is used only if it was requested
    // and that class would choose it itself.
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
        // The cascade filters in these buffers, so without the refill each pass would filter the
        // previous pass's output again and the input would no longer be the same.
        l = left;
        r = right;
        if (chunk == 0) {
            for (int i = 0; i < kBlock; ++i) {
                // The path is chosen for each sample inside the timed loop, so this small branch
                // counts towards the single-call form. The flag stays constant, which makes it
                // easy to predict.
                if (wide)
                    cascade.processWide(count, l[static_cast<std::size_t>(i)], r[static_cast<std::size_t>(i)]);
                else
                    cascade.process(count, l[static_cast<std::size_t>(i)], r[static_cast<std::size_t>(i)]);
            }
        } else {
            // No shortened last call here either: the chunk must divide 512, as 1, 8 and 64 do.
            for (int i = 0; i < kBlock; i += chunk)
                cascade.processBlock(count, l.data() + i, r.data() + i, chunk, wide);
        }
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    state.SetLabel(wide ? "AVX" : "SSE2");
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// The band detectors, four bands linked; range(0): 0 one step per sample, else blocks of that many
// samples; range(1): 1 for AVX.
void BM_BandDetectors(benchmark::State& state)
{
    const int chunk = static_cast<int>(state.range(0));
    const bool wide = state.range(1) != 0 && processorHasAvx();
    BandDetectors detectors;
    detectors.prepare(48000.0);
    // The third argument, the hold window, rises by 200 samples per band, from 100 for band 0 to
    // 700 for band 3, so the lanes don't all share one window length.
    for (int b = 0; b < kMaxBands; ++b) detectors.setTimes(b, 5.0, 150.0, 100 + 200 * b);
    // Already interleaved as the detectors expect it, a left and right value per band, so no
    // crossover runs in the timed loop.
    const std::vector<double> split = noise(kBlock * 2 * kMaxBands, 0.5, 9u);
    const std::vector<double> zero(kBlock, 0.0);
    // These arrays hold one call's results and are overwritten by the next chunk. They are sized
    // for kMaxBlock samples, which is the upper limit for the chunk argument.
    double fast[BandDetectors::kMaxBlock * BandDetectors::kLanes];
    double slow[BandDetectors::kMaxBlock * BandDetectors::kLanes];
    double hold[BandDetectors::kMaxBlock * BandDetectors::kLanes];
    const double threshold[2] = {0.0, 0.0};
    for (auto _ : state) {
        if (chunk == 0) {
            for (int i = 0; i < kBlock; ++i)
                detectors.step(split.data() + 2 * kMaxBands * i, kMaxBands, true, threshold, wide);
        } else {
            for (int i = 0; i < kBlock; i += chunk) {
                // The block form takes a threshold per sample for each channel, while the single
                // step takes one value per channel. Both are zero here, so the two forms do
                // matching work.
                const double* const thresholds[2] = {zero.data() + i, zero.data() + i};
                detectors.stepBlock(split.data() + 2 * kMaxBands * i, 2 * kMaxBands, std::min(chunk, kBlock - i),
                                    kMaxBands, true, thresholds, wide, fast, slow, hold);
            }
        }
        // The single step leaves its results in the detectors and the block form writes to the
        // arrays, so both places are marked as used.
        benchmark::DoNotOptimize(detectors.holdLanes());
        benchmark::DoNotOptimize(hold);
    }
    state.SetLabel(wide ? "AVX" : "SSE2");
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// The multiband section with the editor closed, four bands, linked; range(0): phase; range(1): 0
// for detectBands and splitAndSum per sample, else chunks of that many samples.
void BM_MultibandSection(benchmark::State& state)
{
    const int chunk = static_cast<int>(state.range(1));
    MultibandSection section;
    section.prepare(48000.0);
    ShaperSettings settings;
    // Each band gets its own amounts: band 0 has 0.6 and -0.4, band 1 has 0.3 and -0.15, band 2
    // has 0 and 0.1, band 3 has -0.3 and 0.35. The braces fill the fields by position, so
    // reordering them in the struct would change the test.
    for (int b = 0; b < kMaxBands; ++b) settings.bands[b] = {0.6 - 0.3 * b, -0.4 + 0.25 * b, 10.0, 200.0};
    section.setParameters(settings);
    section.setBandCountAndPhase(kMaxBands, static_cast<int>(state.range(0)), false);
    const ThresholdLevels levels = thresholdLevelsFrom(-30.0);
    const std::vector<double> left = noise(kBlock, 0.5, 5u);
    const std::vector<double> right = noise(kBlock, 0.5, 6u);
    // The full-band fast and hold levels are precomputed noise, so no full-band detector is
    // included in the measurement.
    const std::vector<double> fast = noise(kBlock, 0.1, 7u);
    const std::vector<double> hold = noise(kBlock, 0.1, 8u);
    std::vector<double> sumL(kBlock), sumR(kBlock), dryL(kBlock), dryR(kBlock), attack(kBlock), sustain(kBlock);
    BandGains gains;
    for (auto _ : state) {
        if (chunk == 0) {
            for (int i = 0; i < kBlock; ++i) {
                const double x[2] = {left[static_cast<std::size_t>(i)], right[static_cast<std::size_t>(i)]};
                const double f[2] = {fast[static_cast<std::size_t>(i)], fast[static_cast<std::size_t>(i)]};
                const double h[2] = {hold[static_cast<std::size_t>(i)], hold[static_cast<std::size_t>(i)]};
                // Detection of a sample comes before its split and sum. The chunk form takes the
                // inputs of both steps in a single call.
                section.detectBands(x, true, f, h, levels, false, gains);
                double sum[2], dry[2];
                section.splitAndSum(x, x, sum, dry);
                // Only the left channel is kept in this form, while processChunk also fills the
                // right channel and the attack and sustain tracks. Keep that in mind when
                // comparing small differences.
                sumL[static_cast<std::size_t>(i)] = sum[0];
                dryL[static_cast<std::size_t>(i)] = dry[0];
            }
        } else {
            for (int i = 0; i < kBlock; i += chunk) {
                const int n = std::min(chunk, kBlock - i);
                // The members are filled by position as left and right pointer pairs. Fast and
                // hold give both channels the same track, and the last two pairs reuse the input
                // signal, as the per-sample branch passes x twice.
                const MultibandSection::ChunkInput in{{left.data() + i, right.data() + i},
                                                      {fast.data() + i, fast.data() + i},
                                                      {hold.data() + i, hold.data() + i},
                                                      {left.data() + i, right.data() + i},
                                                      {left.data() + i, right.data() + i}};
                // Both channels' attack tracks share a buffer, as do the sustain tracks; that is
                // enough because nothing reads them afterwards.
                const MultibandSection::ChunkOutput out{{sumL.data() + i, sumR.data() + i},
                                                        {dryL.data() + i, dryR.data() + i},
                                                        {attack.data() + i, attack.data() + i},
                                                        {sustain.data() + i, sustain.data() + i}};
                section.processChunk(in, n, true, levels, out);
            }
        }
        benchmark::DoNotOptimize(sumL.data());
        benchmark::DoNotOptimize(dryL.data());
    }
    state.SetLabel(section.wideInstructions() ? "AVX" : "SSE2");
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// One channel's four band lanes over a block of bursts, as the multiband detection computes them:
// range(0) 0 per sample with the editor closed, 1 as one run, 2 per sample with the editor open.
void BM_BandGains(benchmark::State& state)
{
    // The quad functions are measured in their AVX form only, so other processors report a skip.
    // The return must follow, since the timed loop may not run after SkipWithError.
    if (!processorHasAvx()) {
        state.SkipWithError("no AVX on this processor");
        return;
    }
    // Rows are eight values apart but only the first four are filled, one per band; the rest stay
    // zero.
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
            // Bursts of 40 samples repeat every 256, shifted by 97 per band: band 0 is loud from
            // sample 0 to 39, band 1 from 159 to 198, band 2 from 62 to 101. The lanes therefore
            // rarely agree on being loud or quiet.
            const double burst = (j + 97 * b) % 256 < 40 ? 0.8 : 0.02;
            TransientDetector& d = detectors[b];
            d.step(burst * std::fabs(x[static_cast<std::size_t>(j * 4 + b)]), levels.level);
            // The levels are stored after each step, so the timed loop reads finished detector
            // output and measures the gains alone.
            fast[static_cast<std::size_t>(j * kStride + b)] = d.fast();
            slow[static_cast<std::size_t>(j * kStride + b)] = d.slow();
            hold[static_cast<std::size_t>(j * kStride + b)] = d.hold();
        }
    // Four doubles fill one 32-byte AVX register, and the alignment allows aligned loads of these
    // amounts.
    alignas(32) const double attack[4] = {0.5, 0.3, 0.6, 0.2};
    alignas(32) const double sustain[4] = {-0.3, 0.2, -0.4, 0.1};
    std::vector<double> wA(kBlock, 0.7), wS(kBlock, 0.9);
    GainQuadOutput lanes;
    BandGains out;
    std::vector<double> gains(kBlock * kMaxBands * 2), attackGain(kBlock), sustainGain(kBlock);
    // Views the flat vector as one [kMaxBands][2] table per sample, so gainRows[j] is the
    // destination for sample j in both forms.
    auto* gainRows = reinterpret_cast<double(*)[kMaxBands][2]>(gains.data());
    const bool run = state.range(0) == 1;
    // Forms 0 and 2 run the same loop and differ only in this flag, so their gap is the cost of
    // what it forces.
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
                // The run form writes these two tracks itself; copying them from the summary gives
                // the single form the same outputs to produce.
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

// Chunk 0 against chunk 1 sets plain calls beside the block form with one sample per call, which
// exposes that form's fixed overhead; 8 and 64 show how it is spread out.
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
// One, three and seven sections match the edge counts of two, four and eight bands in the split
// above.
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
BENCHMARK(BM_RunningMedians)
    ->ArgNames({"bins", "half", "avx"})
    ->Args({1025, 11, 1})
    ->Args({1025, 11, 0})
    ->Args({513, 5, 1})
    ->Args({257, 3, 1});
BENCHMARK(BM_OutputClipperBlock)
    ->ArgNames({"mode", "amp%", "avx"})
    ->Args({1, 50, 0})
    ->Args({1, 50, 1})
    ->Args({1, 400, 0})
    ->Args({1, 400, 1})
    ->Args({2, 400, 1});
BENCHMARK(BM_TransientDetector)->ArgName("rate")->Arg(48000)->Arg(96000);
BENCHMARK(BM_LinearPhaseCrossover)
    ->ArgNames({"bands", "chunk", "avx"})
    ->Args({4, 1, 1})
    ->Args({4, 64, 1})
    ->Args({4, 64, 0})
    ->Args({8, 64, 1});
// The order is quality, chunk, AVX. Only quality 2 is run in all three variants; quality 1 appears
// just as AVX chunks of 64.
BENCHMARK(BM_SpectralSplitter)
    ->ArgNames({"quality", "chunk", "avx"})
    ->Args({2, 0, 1})
    ->Args({2, 64, 1})
    ->Args({2, 64, 0})
    ->Args({0, 0, 1})
    ->Args({0, 64, 1})
    ->Args({1, 64, 1});
BENCHMARK(BM_BandDetectors)->ArgNames({"chunk", "avx"})->Args({0, 1})->Args({64, 1})->Args({64, 0});
// There is no AVX argument because the section picks its own path; the label tells which one ran.
BENCHMARK(BM_MultibandSection)->ArgNames({"phase", "chunk"})->Args({0, 0})->Args({0, 64})->Args({1, 0})->Args({1, 64});
