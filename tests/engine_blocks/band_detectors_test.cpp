// The band detectors side by side against one TransientDetector per band and channel.
#include "engine/band_detectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/dsp_math.h"
#include "engine/processor_features.h"
#include "engine/transient_detector.h"

namespace {

using VarnossQZ::BandDetectors;
using VarnossQZ::kMaxBands;
using VarnossQZ::TransientDetector;

// Holds the side-by-side band detectors to the scalar TransientDetector, and their block form to
// their sample form. Values are compared as bit patterns, so a rounding difference or the sign of
// a zero counts as a mismatch. The first test steps both kinds with the same input and checks
// every sample. The second takes the lanes as the reference and checks stepBlock() against step().
// Both switch between linked and unlinked channels, and the left state must be copied to the right
// before the first unlinked step.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Every band count, linked for a while and then unlinked (the right channel taking over the left
// state), thresholds that gate now and then, bursts decaying into the flush region, and split
// values a detector must tame. Both encodings where the processor has AVX.
TEST(BandDetectors, EveryLaneIsItsOwnTransientDetector)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double specials[] = {kNaN, kInf, -kInf, 1e6, -1e6, 0.0, -0.0, 1e-40};
    // Times and windows differ from band to band, so lanes that were mixed up would show. The
    // range runs from a window of one sample up to 20 ms at 48 kHz.
    const double attackMs[kMaxBands] = {10.0, 0.1, 40.0, 3.0};
    const double sustainMs[kMaxBands] = {200.0, 1.0, 900.0, 10000.0};
    const int windows[kMaxBands] = {480, 1, 37, 960};
    const bool wideModes[] = {false, true};
    for (bool wide : wideModes) {
        if (wide && !VarnossQZ::processorHasAvx()) continue;
        for (int bands = 2; bands <= kMaxBands; ++bands) {
            BandDetectors lanes;
            lanes.prepare(48000.0);
            TransientDetector reference[kMaxBands][2];
            for (int b = 0; b < kMaxBands; ++b) {
                lanes.setTimes(b, attackMs[b], sustainMs[b], windows[b]);
                for (TransientDetector& d : reference[b]) {
                    d.prepare(48000.0);
                    d.setTimes(attackMs[b], sustainMs[b], windows[b]);
                }
            }
            // Starting from the same seed gives every band count and encoding the same input.
            unsigned seed = 99;
            bool wasLinked = true;
            for (int n = 0; n < 12000; ++n) {
                // Linked for samples 0 to 4999 and 9000 to 9999, unlinked otherwise. The second
                // handover at 10000 meets a right channel that already has an old state of its
                // own, which the copy must replace.
                const bool linked = n < 5000 || (n >= 9000 && n < 10000);
                double split[2 * kMaxBands];
                for (int i = 0; i < 2 * kMaxBands; ++i) {
                    seed = seed * 1664525u + 1013904223u;
                    // The upper 24 bits give a value from -0.5 up to, but not including, 0.5. The
                    // unsigned multiplication above wraps by definition, so the sequence is the
                    // same everywhere.
                    const double u = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
                    // Stretches of 700 samples alternate. Loud ones scale with the lane, up to 4
                    // in size for i = 7; the others fade from 5e-4 at most to about 4e-13 at their
                    // end.
                    split[i] = (n / 700) % 2 == 0 ? u * (1 + i) : u * 1e-3 * std::exp(-0.03 * (n % 700));
                    // Roughly one value in 211 is replaced by a special one.
                    if (seed % 211 == 0) split[i] = specials[(seed >> 4) % 8];
                }
                // A threshold of 0 or one far above the signal. The two channels switch at
                // different samples, so using the wrong channel's threshold would show.
                const double threshold[2] = {(n / 1300) % 3 == 0 ? 1e300 : 0.0, (n / 1700) % 3 == 1 ? 1e300 : 0.0};

                // Happens before this sample's step, so the right channel continues from the left
                // state of the previous sample. The lanes get the same handover next.
                if (!linked && wasLinked)
                    for (int b = 0; b < bands; ++b) reference[b][1].copyStateFrom(reference[b][0]);
                if (!linked && wasLinked) lanes.copyLeftToRight(bands);
                wasLinked = linked;
                lanes.step(split, bands, linked, threshold, wide);
                for (int b = 0; b < bands; ++b) {
                    // Input is interleaved by band: left at 2b, right at 2b + 1. For band 1 that
                    // is entries 2 and 3.
                    const double left = VarnossQZ::safeMagnitude(split[2 * b]);
                    const double right = VarnossQZ::safeMagnitude(split[2 * b + 1]);
                    if (linked) {
                        // Linked channels share one detector fed with the larger magnitude and the
                        // left threshold; the right reference stands still.
                        reference[b][0].step(std::max(left, right), threshold[0]);
                    } else {
                        reference[b][0].step(left, threshold[0]);
                        reference[b][1].step(right, threshold[1]);
                    }
                }
                for (int b = 0; b < kMaxBands; ++b) {
                    // While linked, the right reference is not stepped, so just channel 0 is
                    // compared.
                    for (int c = 0; c < (linked ? 1 : 2); ++c) {
                        const VarnossQZ::BandDetectorView got = lanes.view(b, c);
                        // Bands beyond the count rest at zero.
                        const TransientDetector none;
                        const TransientDetector& want = b < bands ? reference[b][c] : none;
                        ASSERT_EQ(bits(got.fast()), bits(b < bands ? want.fast() : 0.0))
                            << wide << " " << bands << " sample " << n << " band " << b << " channel " << c;
                        ASSERT_EQ(bits(got.slow()), bits(b < bands ? want.slow() : 0.0)) << n << " " << b << " " << c;
                        ASSERT_EQ(bits(got.hold()), bits(b < bands ? want.hold() : 0.0)) << n << " " << b << " " << c;
                    }
                }
            }
        }
    }
}

// Blocks of any size against the same detectors sample by sample: every lane after every
// sample, linked and unlinked, every band count, both encodings.
TEST(BandDetectors, BlocksAreStepsInTurn)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr int kStride = 2 * kMaxBands;
    constexpr int kLength = 3000;
    std::vector<double> split(static_cast<std::size_t>(kLength) * kStride);
    std::vector<double> thresholds[2];
    unsigned seed = 3;
    for (std::size_t i = 0; i < split.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double u = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
        // Here i counts lanes over the whole buffer, so i / kStride is the sample and i % kStride
        // the lane. Loud and quiet stretches alternate every 400 samples.
        split[i] = (i / kStride / 400) % 2 == 0 ? u * (1 + i % kStride) : u * 1e-4;
        if (seed % 307 == 0) split[i] = kNaN;
    }
    // Left switches every 500 samples and right every 800, which puts changes inside blocks as
    // well as between them.
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < kLength; ++n) thresholds[c].push_back((n / (500 + 300 * c)) % 2 == 0 ? 0.0 : 1e300);

    for (bool wide : {false, true}) {
        if (wide && !VarnossQZ::processorHasAvx()) continue;
        for (int bands = 2; bands <= kMaxBands; ++bands) {
            for (int block : {1, 7, 64}) {
                BandDetectors single, blocked;
                for (BandDetectors* d : {&single, &blocked}) {
                    d->prepare(48000.0);
                    for (int b = 0; b < kMaxBands; ++b) d->setTimes(b, 1.0 + 4 * b, 50.0 + 40 * b, 20 + 90 * b);
                }
                // One row of kLanes values per sample; block sizes tried here must not exceed
                // kMaxBlock.
                double fast[BandDetectors::kMaxBlock * BandDetectors::kLanes];
                double slow[BandDetectors::kMaxBlock * BandDetectors::kLanes];
                double hold[BandDetectors::kMaxBlock * BandDetectors::kLanes];
                bool wasLinked = true;
                for (int i = 0; i < kLength;) {
                    const bool linked = i < 1000 || i >= 2000;
                    // stepBlock() takes one linked flag for the whole block, so a block is cut
                    // short at samples 1000 and 2000 and at the end. With blocks of 64, the one
                    // starting at 960 has 40 samples.
                    const int n = std::min({block, kLength - i, i < 1000 ? 1000 - i : (i < 2000 ? 2000 - i : kLength)});
                    if (!linked && wasLinked) {
                        single.copyLeftToRight(bands);
                        blocked.copyLeftToRight(bands);
                    }
                    wasLinked = linked;
                    // Both pointers start at sample i, because stepBlock() reads a threshold per
                    // sample.
                    const double* const threshold[2] = {&thresholds[0][i], &thresholds[1][i]};
                    blocked.stepBlock(&split[static_cast<std::size_t>(i) * kStride], kStride, n, bands, linked,
                                      threshold, wide, fast, slow, hold);
                    // This loop also advances i, which is why the outer loop has no step of its
                    // own.
                    for (int j = 0; j < n; ++j, ++i) {
                        const double t[2] = {thresholds[0][i], thresholds[1][i]};
                        single.step(&split[static_cast<std::size_t>(i) * kStride], bands, linked, t, wide);
                        // Linked samples are compared in the first kMaxBands lanes, unlinked ones
                        // in all.
                        for (int lane = 0; lane < (linked ? kMaxBands : BandDetectors::kLanes); ++lane) {
                            const int at = j * BandDetectors::kLanes + lane;
                            ASSERT_EQ(bits(fast[at]), bits(single.fastLanes()[lane]))
                                << wide << " bands " << bands << " block " << block << " sample " << i
                                << " lane " << lane;
                            ASSERT_EQ(bits(slow[at]), bits(single.slowLanes()[lane])) << i << " " << lane;
                            ASSERT_EQ(bits(hold[at]), bits(single.holdLanes()[lane])) << i << " " << lane;
                        }
                    }
                    // After the last block the stored state must agree too, including lanes not
                    // compared while linked.
                    for (int lane = 0; lane < BandDetectors::kLanes; ++lane) {
                        ASSERT_EQ(bits(blocked.fastLanes()[lane]), bits(single.fastLanes()[lane])) << i << " " << lane;
                        ASSERT_EQ(bits(blocked.holdLanes()[lane]), bits(single.holdLanes()[lane])) << i << " " << lane;
                    }
                }
            }
        }
    }
}

// Windows are limited at both ends: 5000 becomes 1920 samples, 20 ms at 96 kHz, and 0 becomes 1.
// Both channels of a band report the same length.
TEST(BandDetectors, TimesAndWindowsPerBand)
{
    BandDetectors lanes;
    lanes.prepare(96000.0);
    lanes.setTimes(2, 10.0, 200.0, 5000);
    lanes.setTimes(1, 10.0, 200.0, 0);
    EXPECT_EQ(lanes.view(2, 0).windowLength(), 1920);
    EXPECT_EQ(lanes.view(2, 1).windowLength(), 1920);
    EXPECT_EQ(lanes.view(1, 1).windowLength(), 1);
}

}  // namespace
