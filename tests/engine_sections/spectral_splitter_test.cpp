// The spectral splitter: exact delay at neutral gains, the masks against a direct computation,
// tonal and transient material, display levels and the band map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "engine/dsp_math.h"
#include "engine/processor_features.h"
#include "engine/spectral_splitter.h"
#include "section_signals.h"

namespace VarnossQZ {
namespace {

// Drives SpectralSplitter sample by sample and checks the result against known signals, against a
// direct DFT with sorted medians, or against a second instance. The usual order of calls is
// prepare() with the rate, configure() with the quality, gains and display, then processSample(),
// which replaces its four arguments with output delayed by latency(). Expected values must allow
// for that delay and for the 5 ms fade-in. Masks and band levels are read between samples, and
// reading the levels clears them.
constexpr double kPi = 3.141592653589793;

SpectralSettings gains(double transientDb, double tonalDb, double sensitivityDb = 0, bool linked = true)
{
    SpectralSettings s;
    s.transientDb = transientDb;
    s.tonalDb = tonalDb;
    s.sensitivityDb = sensitivityDb;
    s.linked = linked;
    return s;
}

TEST(SpectralSplitter, SizesAndLatencies)
{
    EXPECT_EQ(SpectralSplitter::spectralLatency(0, 48000), 512);
    EXPECT_EQ(SpectralSplitter::spectralLatency(1, 48000), 1536);
    EXPECT_EQ(SpectralSplitter::spectralLatency(2, 48000), 4096);
    // Sizes scale with rateFactor(): 96 kHz doubles the 4096 of quality 2, and 192 kHz takes 4 *
    // 1536 = 6144 for quality 1.
    EXPECT_EQ(SpectralSplitter::spectralLatency(2, 96000), 8192);
    EXPECT_EQ(SpectralSplitter::spectralLatency(1, 192000), 6144);
    // Out-of-range arguments still give a usable size: quality 7 reads as 2 and -1 as 0, and a NaN
    // or zero rate gives the unscaled sizes.
    EXPECT_EQ(SpectralSplitter::spectralLatency(7, 48000), 4096);
    EXPECT_EQ(SpectralSplitter::spectralLatency(-1, std::nan("")), 512);
    EXPECT_EQ(SpectralSplitter::spectralFftSize(1, 0), 1024);
    EXPECT_EQ(rateFactor(64000), 2);
    EXPECT_EQ(rateFactor(127999), 2);
    EXPECT_EQ(rateFactor(128000), 4);

    SpectralSplitter s;
    s.prepare(44100);
    s.configure(1);
    EXPECT_EQ(s.fftSize(), 1024);
    EXPECT_EQ(s.hop(), 256);
    // One FFT length plus two hops of look-ahead: 1024 + 2 * 256.
    EXPECT_EQ(s.latency(), 1536);
    // The half width follows frequency, not bin count: 6 bins of 44100 / 1024 = 43.07 Hz reach
    // about 258 Hz to each side, and the 11 bins of 96000 / 4096 = 23.44 Hz expected below reach
    // about the same.
    EXPECT_EQ(s.medianHalfWidth(), 6);
    s.prepare(96000);
    s.configure(2);
    EXPECT_EQ(s.fftSize(), 4096);
    EXPECT_EQ(s.latency(), 8192);
    EXPECT_EQ(s.medianHalfWidth(), 11);
}

TEST(SpectralSplitter, BandMap)
{
    SpectralSplitter s;
    s.prepare(48000);
    s.configure(1);
    // At 48 kHz a bin is 46.875 Hz wide, so the lowest six bands are narrower than a bin and share
    // bin 1. Both ends are inclusive: band 6 is bin 2 alone, and band 31 runs from bin 344 to 426,
    // about 16.1 to 20 kHz.
    for (int b = 0; b < 6; ++b) {
        EXPECT_EQ(s.bandLo(b), 1) << b;
        EXPECT_EQ(s.bandHi(b), 1) << b;
    }
    EXPECT_EQ(s.bandLo(6), 2);
    EXPECT_EQ(s.bandHi(6), 2);
    EXPECT_EQ(s.bandLo(12), 6);
    EXPECT_EQ(s.bandHi(12), 7);
    EXPECT_EQ(s.bandLo(31), 344);
    EXPECT_EQ(s.bandHi(31), 426);
}

// Unity (or equal) gains: the wet output is the input delayed by the latency, scaled by the gain.
TEST(SpectralSplitter, EqualGainsGiveTheDelayedInput)
{
    struct Case {
        double rate;
        int quality;
        double gainDb;
    };
    const Case cases[] = {{48000, 0, 0}, {48000, 1, 0}, {48000, 2, 0}, {44100, 1, -6},
                          {96000, 2, 0}, {192000, 0, 3}, {192000, 2, 0}};
    for (const Case& c : cases) {
        SpectralSplitter s;
        s.prepare(c.rate);
        s.configure(c.quality);
        s.setGains(gains(c.gainDb, c.gainDb));
        ASSERT_TRUE(s.ready());
        const int latency = s.latency();
        // The fade-in lasts 5 ms, 240 samples at 48 kHz. The expected input carries the same ramp:
        // 1/240 at the first sample, 1 from n = 239 on.
        const int fade = static_cast<int>(std::lround(0.005 * c.rate));
        const double g = c.gainDb == 0 ? 1.0 : std::pow(10.0, c.gainDb / 20);
        std::vector<double> input;
        unsigned seed = 9;
        double worstWet = 0, worstDry = 0;
        for (int n = 0; n < latency + 4 * s.fftSize(); ++n) {
            const double x = 0.5 * noise(seed);
            input.push_back(x * std::min(1.0, (n + 1.0) / fade));
            // The right side is the left one negated, so mixed-up or averaged channels would show;
            // that is why the checks add the expected value there.
            double wl = x, wr = -x, dl = x, dr = -x;
            s.processSample(wl, wr, dl, dr);
            const double expected = n >= latency ? input[n - latency] : 0.0;
            worstWet = std::max({worstWet, std::fabs(wl - g * expected), std::fabs(wr + g * expected)});
            worstDry = std::max({worstDry, std::fabs(dl - expected), std::fabs(dr + expected)});
        }
        // The wet path goes through float transforms and gets a tolerance. The dry path has just
        // the delay and the fade-in, ignores the gains and must match exactly.
        EXPECT_LT(worstWet, 1e-5) << c.rate << " q" << c.quality;
        EXPECT_EQ(worstDry, 0.0) << c.rate << " q" << c.quality;
    }
}

TEST(SpectralSplitter, GainsAreClampedAndSanitised)
{
    SpectralSplitter s;
    s.prepare(48000);
    s.configure(0);
    // NaN counts as 0 dB and 100 is cut to 24, a factor of 10^(24/20) = 15.849, which is the bound
    // used below.
    s.setGains(gains(NAN, 100));  // transient 0 dB, tonal +24 dB
    std::vector<double> input;
    double worst = 0;
    for (int n = 0; n < 3000; ++n) {
        const double x = 0.01 * std::sin(0.05 * n);
        input.push_back(x * std::min(1.0, (n + 1.0) / 240));
        double wl = x, wr = x, dl = x, dr = x;
        s.processSample(wl, wr, dl, dr);
        // Skips the start-up and lines the output up with the input 512 samples earlier, the
        // latency of quality 0. The mask mixes the two gains, so a bin's gain lies between 1 and
        // 15.849.
        if (n > 2000)
            worst = std::max(worst, std::fabs(wl) - std::fabs(input[n - 512]) * 15.848931924611133);
    }
    EXPECT_LT(worst, 1e-4);  // never above the +24 dB of a fully tonal signal
}

// Masks against a direct computation in double: an STFT by direct DFT, the nine-frame median
// for the tonal estimate and the running median over +-W bins for the transient one.
TEST(SpectralSplitter, MasksMatchABruteForceMedianFilter)
{
    for (bool linked : {true, false}) {
        for (int quality : {0, 1}) {
            SpectralSplitter s;
            s.prepare(48000);
            s.configure(quality);
            s.setGains(gains(-6, 3, 12, linked));
            s.setDisplayActive(false);
            const int n = s.fftSize(), hop = s.hop(), half = n / 2, w = s.medianHalfWidth();
            // Quality 0 outputs the newest frame; quality 1 outputs the one two hops older, so its
            // time median has seen two later frames.
            const int future = quality == 0 ? 0 : 2;
            // Sensitivity is a power ratio: 12 dB gives 10^(-12/10) = 0.063. A higher sensitivity
            // thus weighs the tonal estimate less and moves the mask towards transient.
            const double k = std::pow(10.0, -1.2);
            const int frames = 14;

            std::vector<double> in[2];
            unsigned seed = 21;
            for (int i = 0; i < frames * hop; ++i) {
                const double fade = std::min(1.0, (i + 1.0) / 240);
                const double tone = std::sin(2 * kPi * 1000 * i / 48000.0);
                const double click = (i % 1700) == 300 ? 1.0 : 0.0;
                in[0].push_back(fade * (0.3 * tone + 0.05 * noise(seed) + click));
                in[1].push_back(fade * (0.2 * tone + 0.05 * noise(seed)));
            }
            // Magnitudes of every frame, per mask channel.
            const int maskChannels = linked ? 1 : 2;
            std::vector<std::vector<double>> mags[2];
            std::vector<std::complex<double>> twiddle(static_cast<std::size_t>(n));
            std::vector<double> window(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                twiddle[i] = std::polar(1.0, -2 * kPi * i / n);
                window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * i / n));
            }
            for (int d = 0; d < frames; ++d) {
                const int end = (d + 1) * hop;  // one past the newest sample of frame d
                std::vector<std::complex<double>> spectrum[2];
                for (int c = 0; c < 2; ++c) {
                    spectrum[c].assign(static_cast<std::size_t>(half + 1), 0.0);
                    for (int bin = 0; bin <= half; ++bin) {
                        std::complex<double> acc = 0;
                        // Samples before the stream began count as silence. With n = 1024 and hop
                        // = 256, frame 0 ends at 256, so i starts at 768, where the index into
                        // in[c] is 0.
                        for (int i = std::max(0, n - end); i < n; ++i)
                            acc += in[c][end - n + i] * window[i] * twiddle[(static_cast<std::size_t>(bin) * i) % n];
                        spectrum[c][bin] = acc;
                    }
                }
                for (int c = 0; c < maskChannels; ++c) {
                    std::vector<double> m(static_cast<std::size_t>(half + 1));
                    // Linked channels share a mask built from their summed power; unlinked ones
                    // get a magnitude of their own.
                    for (int bin = 0; bin <= half; ++bin)
                        m[bin] = linked ? std::sqrt(std::norm(spectrum[0][bin]) + std::norm(spectrum[1][bin]))
                                        : std::abs(spectrum[c][bin]);
                    mags[c].push_back(m);
                }
            }

            int sample = 0;
            double worst = 0;
            int checked = 0;
            for (int d = 0; d < frames; ++d) {
                for (int i = 0; i < hop; ++i, ++sample) {
                    double wl = in[0][sample], wr = in[1][sample], dl = wl, dr = wr;
                    // The splitter fades its inputs itself: undo the fade baked into in[].
                    const double fade = std::min(1.0, (sample + 1.0) / 240);
                    wl /= fade;
                    wr /= fade;
                    s.processSample(wl, wr, dl, dr);
                }
                const int out = d - future;
                // The column below reads frames d - 8 to d, so the nine-frame history has to be
                // complete first. Frames 9 to 13 are compared.
                if (d < 9 || out < 0)
                    continue;
                for (int c = 0; c < maskChannels; ++c) {
                    // The transient estimate comes from the output frame, while the tonal column
                    // ends at the newest one: for quality 1 it holds six frames before the output
                    // frame and two after it.
                    const auto& row = mags[c][out];
                    for (int j = 0; j <= half; ++j) {
                        std::vector<double> column;
                        for (int f = d - 8; f <= d; ++f)
                            column.push_back(mags[c][f][j]);
                        std::sort(column.begin(), column.end());
                        const double h = column[4];
                        // The window is cut at both ends of the spectrum. An even count takes the
                        // upper of the two middle values: with w = 5, bin 0 has 6 values counting
                        // itself and picks index 3.
                        std::vector<double> around(row.begin() + std::max(0, j - w),
                                                   row.begin() + std::min(half, j + w) + 1);
                        std::sort(around.begin(), around.end());
                        const double p = around[around.size() / 2];
                        const double e = h * k * h + p * p;
                        const double mask = e > 1e-30 ? p * p / e : 0.0;
                        worst = std::max(worst, std::fabs(mask - s.transientMasks(c)[j]));
                        ++checked;
                    }
                }
            }
            EXPECT_GT(checked, 500);
            EXPECT_LT(worst, 2e-3) << "linked " << linked << " quality " << quality;
        }
    }
}

// Both ends are included, so hi must not be below lo. Channel 0 stands for both sides in the
// linked setting its caller uses.
double meanMask(const SpectralSplitter& s, int lo, int hi)
{
    double sum = 0;
    for (int j = lo; j <= hi; ++j)
        sum += s.transientMasks(0)[j];
    return sum / (hi - lo + 1);
}

// A steady tone is tonal and follows the tonal gain; a click is transient and follows the
// transient gain.
TEST(SpectralSplitter, ToneIsTonalAndClickIsTransient)
{
    SpectralSplitter s;
    s.prepare(48000);
    s.configure(1);
    s.setGains(gains(-20, 0));
    s.setDisplayActive(true);
    const int n = s.fftSize(), hop = s.hop(), latency = s.latency();
    // A whole number of periods fits the FFT, so the Hann window spreads the tone over bins 63 to
    // 65 and no further.
    const int toneBin = 64;  // 3000 Hz
    double toneOut = 0, toneIn = 0;
    for (int i = 0; i < 40 * hop; ++i) {
        const double x = 0.5 * std::sin(2 * kPi * toneBin * i / n);
        double wl = x, wr = x, dl = x, dr = x;
        s.processSample(wl, wr, dl, dr);
        // Measures the last ten hops, when the medians have long settled. dl has the same delay as
        // wl, so the two energies cover the same input; a tone taken as transient would come out
        // 20 dB down.
        if (i > 30 * hop) {
            toneOut += wl * wl;
            toneIn += dl * dl;
        }
    }
    EXPECT_LT(meanMask(s, toneBin - 1, toneBin + 1), 0.05);
    EXPECT_NEAR(toneOut / toneIn, 1.0, 0.02);

    // Drops the tone's history but keeps the rate, quality and gains, so the click starts from
    // silence.
    s.reset();
    std::vector<double> out;
    const int clickAt = 20 * hop + 17;
    double clickMask = 0;
    for (int i = 0; i < 40 * hop; ++i) {
        const double x = i == clickAt ? 1.0 : 0.0;
        double wl = x, wr = x, dl = x, dr = x;
        s.processSample(wl, wr, dl, dr);
        out.push_back(wl);
        if ((i + 1) % hop == 0) {
            // Frames whose centre holds the click (the frame being output, after the future frames).
            const int outputEnd = i + 1 - 2 * hop;
            // Accepts frames with the click in their middle half. It sits at 5137, so the frames
            // with an outputEnd of 5632 and 5888 qualify: the first allows 4864 to 5375, the
            // second 5120 to 5631.
            if (clickAt >= outputEnd - 3 * n / 4 && clickAt < outputEnd - n / 4)
                clickMask = std::max(clickMask, meanMask(s, 10, 400));
        }
    }
    EXPECT_GT(clickMask, 0.9);
    const double peak = std::fabs(out[clickAt + latency]);
    EXPECT_NEAR(peak, 0.1, 0.03);  // -20 dB
}

TEST(SpectralSplitter, DisplayLevels)
{
    SpectralSplitter s;
    s.prepare(48000);
    s.configure(1);
    s.setGains(gains(0, 0));
    // t runs on over both calls of run(), so the sine keeps its phase and no click arises at the
    // seam.
    int t = 0;
    const auto run = [&](int samples) {
        for (int i = 0; i < samples; ++i, ++t) {
            const double x = std::sin(2 * kPi * 1000.0 * t / 48000.0);
            double wl = x, wr = x, dl = x, dr = x;
            s.processSample(wl, wr, dl, dr);
        }
    };
    run(20000);
    // With the display off the levels stay at the floor of -120 dB, yet the result is still marked
    // valid.
    auto closed = s.takeBandLevels();
    EXPECT_TRUE(closed.valid);
    for (int b = 0; b < kSpectralDisplayBands; ++b) {
        EXPECT_EQ(closed.transientDb[b], -120.0f);
        EXPECT_EQ(closed.tonalDb[b], -120.0f);
    }
    s.setDisplayActive(true);
    run(20000);
    auto open = s.takeBandLevels();
    // 1 kHz sits in band 18 (974..1208 Hz): a full-scale sine reads about 0 dB, mostly tonal.
    int loudest = 0;
    for (int b = 0; b < kSpectralDisplayBands; ++b)
        if (open.tonalDb[b] > open.tonalDb[loudest])
            loudest = b;
    EXPECT_EQ(loudest, 18);
    EXPECT_NEAR(open.tonalDb[18], 0.0, 1.5);
    EXPECT_LT(open.transientDb[18], open.tonalDb[18] - 10);
    EXPECT_LT(open.tonalDb[2], -60.0f);
    const auto after = s.takeBandLevels();
    EXPECT_EQ(after.tonalDb[18], -120.0f);
}

TEST(SpectralSplitter, ResetGivesTheOutputOfAFreshInstance)
{
    const auto render = [](SpectralSplitter& s) {
        std::vector<double> out;
        unsigned seed = 4;
        for (int i = 0; i < 6000; ++i) {
            double wl = noise(seed), wr = noise(seed), dl = wl, dr = wr;
            s.processSample(wl, wr, dl, dr);
            out.insert(out.end(), {wl, wr, dl, dr});
        }
        return out;
    };
    SpectralSplitter fresh, used;
    for (SpectralSplitter* s : {&fresh, &used}) {
        s->prepare(48000);
        s->setGains(gains(6, -3, 4, false));
        s->setDisplayActive(true);
    }
    fresh.configure(1);
    // Runs quality 2 and then quality 1, so that reset() follows both another frame size and
    // leftover audio of the same size.
    used.configure(2);
    render(used);
    used.configure(1);
    render(used);
    used.reset();
    EXPECT_EQ(render(fresh), render(used));
}

// Part of the next frame's median work is done in the calls between frames. Masks switched on
// after that work (by the gains or by the display) must come out exactly as in an instance
// that computed them all along.
TEST(SpectralSplitter, MasksDoNotDependOnWhenTheyWereSwitchedOn)
{
    for (int quality : {0, 2}) {
        for (bool byDisplay : {false, true}) {
            // Through the display: equal gains, unlinked; through the gains: linked.
            const SpectralSettings on = byDisplay ? gains(2, 2, 4, false) : gains(6, -3, 4, true);
            // Equal gains need no masks, but the display needs them whatever the gains. Through
            // the display the settings therefore stay and the switch alone goes off; through the
            // gains the display stays off and both gains become 1 dB.
            const SpectralSettings off = byDisplay ? on : gains(1, 1, 4, true);
            SpectralSplitter steady, changing;
            for (SpectralSplitter* s : {&steady, &changing}) {
                s->prepare(48000);
                s->configure(quality);
                s->setGains(on);
                s->setDisplayActive(byDisplay);
            }
            const int hop = steady.hop();
            const int bins = steady.fftSize() / 2 + 1;
            unsigned seed = 8;
            long t = 0;
            int compared = 0;
            for (int frame = 0; frame < 24; ++frame) {
                // Every fourth frame the masks come back on late in the hop, after the work
                // between frames; after it they go off again.
                const bool late = frame % 4 == 3;
                for (int i = 0; i < hop; ++i, ++t) {
                    // Switches on before the last two samples of the hop, which is too late for
                    // the work done between frames but still ahead of the frame itself.
                    if (i == hop - 2 && late) {
                        changing.setGains(on);
                        changing.setDisplayActive(byDisplay);
                    }
                    const double tone = 0.3 * std::sin(2 * kPi * 700 * t / 48000.0);
                    const double click = t % 1500 == 40 ? 0.9 : 0.0;
                    const double in[2] = {tone + 0.05 * noise(seed) + click, 0.5 * tone + 0.05 * noise(seed)};
                    for (SpectralSplitter* s : {&steady, &changing}) {
                        double wl = in[0], wr = in[1], dl = wl, dr = wr;
                        s->processSample(wl, wr, dl, dr);
                    }
                }
                // Compares frames 11, 15, 19 and 23, the four counted below; by then the
                // nine-frame history is filled.
                if (late && frame > 9) {
                    for (int c = 0; c < 2; ++c)
                        for (int j = 0; j < bins; ++j)
                            ASSERT_EQ(changing.transientMasks(c)[j], steady.transientMasks(c)[j])
                                << "quality " << quality << " frame " << frame << " channel " << c << " bin " << j;
                    ++compared;
                }
                if (late) {
                    // Off for three whole frames and nearly all of the fourth, so the masks then
                    // have to come from history gathered while they were off.
                    changing.setGains(off);
                    changing.setDisplayActive(false);
                }
            }
            EXPECT_EQ(compared, 4);
        }
    }
}

// The AVX transforms and medians give the bits of the SSE2 ones: outputs, masks and display
// levels, at rates whose median widths differ, every quality, linked or not.
TEST(SpectralSplitter, BothInstructionSetsGiveTheSameBits)
{
    if (!processorHasAvx())
        GTEST_SKIP() << "no AVX on this processor";
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (int quality = 0; quality < kSpectralQualities; ++quality) {
            for (bool linked : {true, false}) {
                SpectralSplitter forms[2];
                forms[1].setWideInstructions(false);
                ASSERT_TRUE(forms[0].wideInstructions());
                ASSERT_FALSE(forms[1].wideInstructions());
                for (SpectralSplitter& s : forms) {
                    s.prepare(rate);
                    s.configure(quality);
                    s.setGains(gains(6, -3, 4, linked));
                    s.setDisplayActive(true);
                }
                unsigned seed = 17;
                for (int t = 0; t < 4 * forms[0].fftSize(); ++t) {
                    const double tone = 0.3 * std::sin(2 * kPi * 440 * t / rate);
                    // The noise is drawn outside the loop over the forms, so both get the same
                    // input.
                    const double click = t % 2000 < 20 ? 0.8 * noise(seed) : 0.0;
                    const double hiss = 0.02 * noise(seed);
                    double out[2][4];
                    for (int f = 0; f < 2; ++f) {
                        double wl = tone + click + hiss, wr = 0.5 * tone - click, dl = wl, dr = -wr;
                        forms[f].processSample(wl, wr, dl, dr);
                        const double got[4] = {wl, wr, dl, dr};
                        std::memcpy(out[f], got, sizeof got);
                    }
                    ASSERT_EQ(std::memcmp(out[0], out[1], sizeof out[0]), 0)
                        << rate << " Hz, quality " << quality << (linked ? " linked" : " unlinked") << ", sample " << t;
                }
                const int bins = forms[0].fftSize() / 2 + 1;
                for (int c = 0; c < 2; ++c)
                    EXPECT_EQ(std::memcmp(forms[0].transientMasks(c), forms[1].transientMasks(c), sizeof(float) * bins), 0);
                const SpectralBandLevels a = forms[0].takeBandLevels(), b = forms[1].takeBandLevels();
                EXPECT_EQ(std::memcmp(a.transientDb, b.transientDb, sizeof a.transientDb), 0);
                EXPECT_EQ(std::memcmp(a.tonalDb, b.tonalDb, sizeof a.tonalDb), 0);
            }
        }
    }
}

TEST(SpectralSplitter, NotPreparedIsNotReadyAndPassesAudio)
{
    SpectralSplitter s;
    EXPECT_FALSE(s.ready());
    // The quality is stored even without prepare(), and reset() must cope with an instance that
    // has no rate yet.
    s.configure(2);
    s.reset();
    EXPECT_EQ(s.quality(), 2);
    double wl = 0.25, wr = -0.5, dl = 0.125, dr = 1.0;
    s.processSample(wl, wr, dl, dr);
    EXPECT_EQ(wl, 0.25);
    EXPECT_EQ(wr, -0.5);
    EXPECT_EQ(dl, 0.125);
    EXPECT_EQ(dr, 1.0);
}

TEST(SpectralSplitter, NonFiniteInputCountsAsSilence)
{
    SpectralSplitter s;
    s.prepare(48000);
    s.configure(0);
    s.setGains(gains(6, -6));
    s.setDisplayActive(true);
    // Runs well past the 512 samples of latency, so the bad input has been through transforms and
    // delays by the end; one NaN left in a frame would spread to its whole spectrum. The left side
    // mixes NaN, infinity and 0.1; sample 77 is NaN because the test for 7 comes first.
    for (int i = 0; i < 5000; ++i) {
        double wl = i % 7 == 0 ? NAN : (i % 11 == 0 ? INFINITY : 0.1), wr = -INFINITY, dl = wl, dr = wr;
        s.processSample(wl, wr, dl, dr);
        ASSERT_TRUE(std::isfinite(wl) && std::isfinite(wr) && std::isfinite(dl) && std::isfinite(dr)) << i;
    }
}

}  // namespace
}  // namespace VarnossQZ
