// Sections against direct computations: the band detection from its own crossover, detectors
// and gain computation; the linear-phase kernels from their zero-phase magnitudes, window and
// centre; the splitter's output and display levels from an STFT by direct DFT, sorted medians,
// per-bin gains and overlap-add.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "engine/linear_phase_crossover.h"
#include "engine/multiband_section.h"
#include "engine/spectral_splitter.h"
#include "section_signals.h"

namespace VarnossQZ {
namespace {

// Runs the linear-phase crossover, the multiband detection and the spectral splitter on synthetic
// signals and checks each against a slow computation done straight from the formulas. The
// crossover is probed with an impulse, and the detection is rebuilt sample by sample from the same
// building blocks and must match exactly. For the splitter, SpectralReference supplies sizes,
// gains, window and spectra, and referenceOutput turns them into audio and display levels. That
// reference works on whole frames and needs the complete faded input up front, while the splitter
// takes one sample at a time.
constexpr double kPi = 3.141592653589793;

// Tapers the first and last quarter of the span and is 1 between them. With 4095 taps, tap 0 gives
// (cos(-pi) + 1) / 2 = 0, and the centre tap 2047 gives t = 0.5 and so 1. Needs at least two taps,
// since it divides by taps - 1.
double tukey(int tap, int taps)
{
    const double t = static_cast<double>(tap) / (taps - 1);
    if (t < 0.25)
        return (std::cos(4 * kPi * t - kPi) + 1) / 2;
    if (t > 0.75)
        return (std::cos(4 * kPi * t - 3 * kPi) + 1) / 2;
    return 1.0;
}

// The impulse response of every lower band is its designed FIR: the inverse transform of the
// band's magnitude over 2L bins, scaled by 1/(2L), centred on tap L/2 - 1, Tukey-windowed over
// L - 1 taps, and delayed by one block.
TEST(SectionReference, LinearPhaseKernelsAreTheWindowedZeroPhaseDesigns)
{
    struct Case {
        double rate;
        int bands;
        double freqs[3];
    };
    // Low crossovers ring for thousands of taps, so the window's tapers show in their bands.
    const Case cases[] = {{48000, 4, {300, 2500, 9000}}, {44100, 2, {1200, 0, 0}}, {48000, 3, {25, 60, 0}}};
    for (const Case& c : cases) {
        // The centre 2047 is also the middle of the 4095 taps, so the design and its window are
        // symmetric about the same tap.
        const int firLength = 4096, block = 512, size = 2 * firLength, centre = firLength / 2 - 1;
        const int taps = firLength - 1;
        LinearPhaseCrossover split;
        split.setup(c.rate, firLength, block);
        split.setFrequencies(c.bands, c.freqs);
        split.reset();
        ASSERT_TRUE(split.ready());
        std::vector<std::vector<double>> response(static_cast<std::size_t>(c.bands));
        // Block + taps samples (4607) cover the one-block delay and every tap behind it. Only the
        // left channel gets the impulse, so the left outputs, at the even indices, are collected.
        for (int n = 0; n < block + taps; ++n) {
            const double in[2] = {n == 0 ? 1.0 : 0.0, 0.0};
            double out[8];
            split.processSample(in, out);
            for (int b = 0; b < c.bands; ++b)
                response[b].push_back(out[2 * b]);
        }
        std::vector<double> cosines(static_cast<std::size_t>(size));
        for (int i = 0; i < size; ++i)
            cosines[i] = std::cos(2 * kPi * i / size);
        // Stops one short of the highest band, which is not compared with a design of this kind.
        for (int band = 0; band + 1 < c.bands; ++band) {
            std::vector<double> magnitude(static_cast<std::size_t>(size / 2 + 1));
            // Bin k lies at k * rate / size, so the last one, k = 4096, is half the sample rate.
            // The cast rounds each magnitude to single precision before the double-precision sum.
            for (int k = 0; k <= size / 2; ++k)
                magnitude[k] = static_cast<float>(bandMagnitude(band, c.bands, split.frequencies(), k * c.rate / size));
            double worst = 0, peak = 0;
            for (int t = 0; t < taps; ++t) {
                // Distance from the centre tap, wrapped into 0 .. size - 1: tap 2047 gives 0 and
                // tap 0 gives -2047, which becomes 6145. Size is added before the second remainder
                // because % keeps the sign of a negative operand.
                const int m = ((t - centre) % size + size) % size;
                // The spectrum is real and even, so the transform reduces to cosines. Bin 0 and
                // bin size / 2 occur once, the latter alternating in sign with m; the bins between
                // stand for a mirrored pair and count twice.
                double sum = magnitude[0] + (m % 2 ? -magnitude[size / 2] : magnitude[size / 2]);
                for (int k = 1; k < size / 2; ++k)
                    sum += 2 * magnitude[k] * cosines[static_cast<std::size_t>(k) * m % size];
                const double expected = sum / size * tukey(t, taps);
                peak = std::max(peak, std::fabs(expected));
                worst = std::max(worst, std::fabs(response[band][block + t] - expected));
            }
            // The bound scales with the band's largest coefficient, so a band with small
            // coefficients is held to the same relative accuracy as one with large ones.
            EXPECT_LT(worst, 4e-6 * peak) << c.rate << " Hz, band " << band;
        }
    }
}

// The band detection put together from its parts: a minimum-phase split of the detection
// signal, one detector per band and channel with the band's times and window, the knee weights
// of the full-band fast and hold levels of each channel, and the full-band fast level of each
// channel gating its bands. Linked for a while, then unlinked from the left channel's state.
TEST(SectionReference, BandDetectionIsItsPartsWiredTogether)
{
    const double rate = 48000;
    const int bands = 3;
    ShaperSettings settings;
    settings.crossover1 = 2500;
    settings.crossover2 = 300;  // sorted by the section
    // The third band has no attack or sustain amount, which covers the case where a band computes
    // no gain at all.
    const double attack[bands] = {0.8, -0.5, 0.0};
    const double sustain[bands] = {-0.4, 0.0, 0.0};
    const double attackMs[bands] = {3, 12, 40};
    const double sustainMs[bands] = {80, 300, 1500};
    for (int b = 0; b < bands; ++b)
        settings.bands[b] = {attack[b], sustain[b], attackMs[b], sustainMs[b]};
    MultibandSection section;
    section.prepare(rate);
    section.setParameters(settings);
    section.setBandCountAndPhase(bands, 0, false);

    // Ascending, unlike the settings above. Band b > 0 starts at used[b - 1], so its hold window
    // follows from 300 Hz for band 1 and 2500 Hz for band 2; the lowest band passes 0.
    const double used[2] = {300, 2500};
    MinimumPhaseCrossover split;
    split.setSampleRate(rate);
    split.design(bands, used);
    TransientDetector detectors[bands][2];
    for (int b = 0; b < bands; ++b)
        for (auto& d : detectors[b]) {
            d.prepare(rate);
            d.setTimes(attackMs[b], sustainMs[b], holdWindowSamples(rate, b == 0 ? 0.0 : used[b - 1]));
        }
    const ThresholdLevels levels = thresholdLevelsFrom(-30);

    unsigned seed = 12;
    double slowL = 0, slowR = 0;
    int gained = 0;
    for (int i = 0; i < 9000; ++i) {
        const bool linked = i < 4000;
        const double burst = (i % 1500) < 200 ? 1.0 : 0.05;
        // The two noise calls run left to right, as a braced list guarantees, so the signal is the
        // same on every run. The different burst periods, 1500 and 2100 samples, keep the channels
        // from rising together.
        const double x[2] = {burst * noise(seed), (i % 2100 < 300 ? 0.8 : 0.02) * noise(seed)};
        // Full-band levels that differ per channel and between fast and hold; for a while the
        // right channel's full band stays below the threshold while its bands have transients.
        slowL = std::max(std::fabs(x[0]), slowL * 0.999);
        slowR = std::max(std::fabs(x[1]), slowR * 0.995);
        // From sample 4000 to 6499 the right fast level is fixed at 0.01, or -40 dB, under the -30
        // dB threshold.
        const double fast[2] = {slowL, linked ? slowL : (i < 6500 ? 0.01 : slowR)};
        const double hold[2] = {0.5 * slowL + 0.01, linked ? 0.5 * slowL + 0.01 : 0.02 + 0.3 * slowR};
        BandGains got;
        section.detectBands(x, linked, fast, hold, levels, false, got);

        double parts[2 * bands];
        split.process(x, parts);
        // While linked only the left detectors are stepped, so the right ones must take over their
        // state before the first unlinked step or they would start from stale levels.
        if (i == 4000)
            for (int b = 0; b < bands; ++b)
                detectors[b][1].copyStateFrom(detectors[b][0]);
        for (int b = 0; b < bands; ++b) {
            for (int c = 0; c < (linked ? 1 : 2); ++c) {
                // Linked detection follows the louder channel of the band; otherwise each channel
                // is followed alone.
                const double level = linked ? std::max(std::fabs(parts[2 * b]), std::fabs(parts[2 * b + 1]))
                                            : std::fabs(parts[2 * b + c]);
                TransientDetector& d = detectors[b][c];
                // The second argument is the gate: 0 admits any level, while 1e300 is beyond
                // anything the band can reach.
                d.step(level, fast[c] >= levels.level ? 0.0 : 1e300);
                // For a band without amounts this keeps its default value, though its detector has
                // still been stepped above.
                GainComputation want;
                if (attack[b] != 0 || sustain[b] != 0)
                    want = computeTransientGainWithWeights(attack[b], sustain[b], d.fast(), d.slow(), d.hold(),
                                                           kneeWeight(fast[c], levels, 1e-12),
                                                           kneeWeight(hold[c], levels, 1e-12), 1e-12, false);
                // One linked computation has to show up in the section's results for both
                // channels.
                for (int ch : linked ? std::vector<int>{0, 1} : std::vector<int>{c}) {
                    const GainComputation result = section.bandResult(b, ch);
                    ASSERT_EQ(result.totalDb, want.totalDb) << "sample " << i << " band " << b;
                    ASSERT_EQ(result.attackWeight, want.attackWeight) << "sample " << i << " band " << b;
                    ASSERT_EQ(result.sustainWeight, want.sustainWeight) << "sample " << i << " band " << b;
                    // The conversion itself is bounded against the library's exp in its own test.
                    const double gain = linearGain(want);
                    ASSERT_EQ(section.bandGain(b, ch), gain) << "sample " << i << " band " << b;
                }
                // Counts the non-zero gains among the 42,000 results (4000 * 3 linked, 5000 * 6
                // unlinked), so that the exact comparisons cannot pass merely because nothing
                // happened.
                gained += want.totalDb != 0;
            }
        }
    }
    EXPECT_GT(gained, 1000);
}

// One spectral frame worked out from its definition.
struct SpectralReference {
    int n, hop, future, halfWidth;
    double rate, transientGain, tonalGain, sensitivity;
    bool linked;
    std::vector<double> window;
    std::vector<std::complex<double>> twiddle;

    SpectralReference(double r, int quality, double transientDb, double tonalDb, double sensitivityDb, bool link)
        : rate(r), linked(link)
    {
        n = SpectralSplitter::spectralFftSize(quality, r);
        hop = n / 4;
        // Number of later frames a mask may look at, which also delays the output by that many
        // hops.
        future = quality == 0 ? 0 : quality == 1 ? 2 : 4;
        // 250 Hz expressed in bins, but at least 2. With 48000 Hz and a frame of 2048, for
        // example, a bin is 23.4 Hz wide and the half width is 11.
        halfWidth = std::max(2, static_cast<int>(std::lround(250 / (r / n))));
        transientGain = static_cast<float>(std::pow(10.0, transientDb / 20));
        tonalGain = static_cast<float>(std::pow(10.0, tonalDb / 20));
        // A power ratio, hence the division by 10, because it weights a squared magnitude. The
        // minus sign makes a higher setting favour transients: 6 dB gives 0.251.
        sensitivity = static_cast<float>(std::pow(10.0, -sensitivityDb / 10));
        for (int i = 0; i < n; ++i) {
            // Divides by n rather than n - 1, which makes the window periodic: its squares,
            // overlapped at a quarter frame, then add up to exactly 1.5.
            window.push_back(static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * i / n)));
            twiddle.push_back(std::polar(1.0, -2 * kPi * i / n));
        }
    }

    // Bins 0 .. N/2 of the frame that ends with sample `end` - 1 (earlier samples are silence).
    std::vector<std::complex<double>> spectrum(const std::vector<double>& x, int end) const
    {
        std::vector<std::complex<double>> s(static_cast<std::size_t>(n / 2 + 1));
        // Starting at n - end skips positions before the first sample. For the first frame, end is
        // n / 4, so x[0] lands at position 3n / 4.
        for (int k = 0; k <= n / 2; ++k)
            for (int i = std::max(0, n - end); i < n; ++i)
                s[k] += x[end - n + i] * window[i] * twiddle[static_cast<std::size_t>(k) * i % n];
        return s;
    }

    // Takes a copy, so sorting leaves the caller's data alone. An even count yields the upper of
    // the two middle values: index 2 of four. The list must not be empty.
    static double median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

struct FrameResult {
    std::vector<double> out[2];
    float transientDb[kSpectralDisplayBands], tonalDb[kSpectralDisplayBands];
};

// The reference: per frame d, masks of frame d - F from the magnitudes of frames d - 8 .. d,
// gains applied to its spectrum, inverse DFT, Hann window and overlap-add, read out during the
// next hop; display levels from the ungained spectrum and the masks, highest over all frames.
FrameResult referenceOutput(const SpectralReference& r, const SpectralSplitter& bands, const std::vector<double> x[2],
                            int frames)
{
    const int n = r.n, half = n / 2, hop = r.hop;
    std::vector<std::vector<std::complex<double>>> spectra[2];
    std::vector<std::vector<double>> magnitudes[2];
    for (int d = 0; d < frames; ++d) {
        // All spectra are computed before any mask. Frame d ends after (d + 1) * hop samples, so
        // the first one holds a single hop of signal.
        for (int c = 0; c < 2; ++c)
            spectra[c].push_back(r.spectrum(x[c], (d + 1) * hop));
        for (int c = 0; c < (r.linked ? 1 : 2); ++c) {
            std::vector<double> m(static_cast<std::size_t>(half + 1));
            for (int k = 0; k <= half; ++k)
                m[k] = r.linked ? std::sqrt(std::norm(spectra[0][d][k]) + std::norm(spectra[1][d][k]))
                                : std::abs(spectra[c][d][k]);
            magnitudes[c].push_back(m);
        }
    }
    FrameResult result;
    std::fill(std::begin(result.transientDb), std::end(result.transientDb), -120.0f);
    std::fill(std::begin(result.tonalDb), std::end(result.tonalDb), -120.0f);
    std::vector<std::vector<double>> synthesised[2];
    for (int d = 0; d < frames; ++d) {
        // Frame d is the newest one known, o the one being masked and output. While o is negative,
        // the masks stay zero and the frame is silent.
        const int o = d - r.future;
        std::vector<double> masks[2];
        for (int c = 0; c < (r.linked ? 1 : 2); ++c) {
            masks[c].assign(static_cast<std::size_t>(half + 1), 0.0);
            if (o < 0)
                continue;
            for (int j = 0; j <= half; ++j) {
                std::vector<double> column;
                // Frames before the start count as zero. Up to d = 3 at least five of the nine
                // values are zero, so the median is 0 and any bin with a usable p gets mask 1.
                for (int f = d - 8; f <= d; ++f)
                    column.push_back(f >= 0 ? magnitudes[c][f][j] : 0.0);
                const double h = SpectralReference::median(column);
                const auto& row = magnitudes[c][o];
                // Median across frequency within frame o, its window cut at both ends of the
                // spectrum: bin 0 sees only halfWidth + 1 values.
                const double p = SpectralReference::median(
                    std::vector<double>(row.begin() + std::max(0, j - r.halfWidth),
                                        row.begin() + std::min(half, j + r.halfWidth) + 1));
                // Share of the transient estimate p in the total power. With h equal to p and a
                // sensitivity of 0.251 the mask is 1 / 1.251, about 0.8. Practically silent bins
                // get 0, which avoids dividing zero by zero.
                const double e = h * r.sensitivity * h + p * p;
                masks[c][j] = e > 1e-30 ? p * p / e : 0.0;
            }
        }
        if (r.linked)
            masks[1] = masks[0];
        for (int c = 0; c < 2; ++c) {
            std::vector<double> y(static_cast<std::size_t>(n), 0.0);
            if (o >= 0) {
                std::vector<std::complex<double>> gained(static_cast<std::size_t>(half + 1));
                for (int k = 0; k <= half; ++k)
                    gained[k] = spectra[c][o][k] * (r.tonalGain + (r.transientGain - r.tonalGain) * masks[c][k]);
                for (int i = 0; i < n; ++i) {
                    // Inverse transform from half a spectrum: the first and last bins count once,
                    // the others twice for their conjugate mirror. The division by n is left to
                    // the overlap-add scale.
                    double v = gained[0].real() + (i % 2 ? -gained[half].real() : gained[half].real());
                    for (int k = 1; k < half; ++k)
                        v += 2 * (gained[k] * std::conj(r.twiddle[static_cast<std::size_t>(k) * i % n])).real();
                    y[i] = v;
                }
            }
            // Silent frames are stored too, so that the index stays equal to d.
            synthesised[c].push_back(y);
        }
        if (o >= 0) {
            // A sine of amplitude A under a Hann window leaves 3 * A * A * n * n / 32 of power in
            // the bins around it, so this scale turns the sum back into A * A and a full-scale
            // sine reads 0 dB.
            const double powerScale = 32.0 / (3.0 * n * n);
            for (int b = 0; b < kSpectralDisplayBands; ++b) {
                double transient = 0, tonal = 0;
                for (int i = bands.bandLo(b); i <= bands.bandHi(b); ++i) {
                    const double p = (std::norm(spectra[0][o][i]) + std::norm(spectra[1][o][i])) / 2;
                    // The shares m and 1 - m split the power completely, so transient and tonal
                    // always add up to the band's total.
                    const double m = (masks[0][i] + masks[1][i]) / 2;
                    transient += m * p;
                    tonal += (1 - m) * p;
                }
                // The added 1e-12 keeps the logarithm finite and puts silence at -120 dB, the
                // value the levels start from.
                result.transientDb[b] = std::max(result.transientDb[b],
                                                 static_cast<float>(10 * std::log10(powerScale * transient + 1e-12)));
                result.tonalDb[b] =
                    std::max(result.tonalDb[b], static_cast<float>(10 * std::log10(powerScale * tonal + 1e-12)));
            }
        }
    }
    // Undoes the unscaled inverse transform (1 / n) and the overlapped squared windows (1 / 1.5).
    const double scale = 2.0 / 3.0 / n;
    for (int c = 0; c < 2; ++c) {
        // A frame is heard only after its last sample has arrived, so the output opens with one
        // silent hop. The remaining frames - 1 hops bring it to the length of the input.
        result.out[c].assign(static_cast<std::size_t>(hop), 0.0);
        for (int d = 0; d + 1 < frames; ++d)
            for (int i = 0; i < hop; ++i) {
                double v = 0;
                // Up to four frames overlap in a hop: the newest contributes its first quarter,
                // the one before it its second, and so on. Input thus reappears after n + future *
                // hop samples, or 1.5 n at quality 1.
                for (int q = 0; q < 4 && q <= d; ++q)
                    v += r.window[q * hop + i] * synthesised[c][d - q][q * hop + i] * scale;
                result.out[c].push_back(v);
            }
    }
    return result;
}

// Feeds the splitter and the reference the same signal and compares audio and display levels. The
// cases cover both channel links, frames with and without look-ahead, and sensitivities of either
// sign.
TEST(SectionReference, SpectralFrameFollowsItsDefinition)
{
    struct Case {
        int quality;
        double rate, transientDb, tonalDb, sensitivityDb;
        bool linked;
    };
    const Case cases[] = {
        {0, 48000, 9, -12, 6, true},
        {1, 48000, -18, 4, -3, false},
        {1, 44100, 6, 0, 12, true},
    };
    for (const Case& c : cases) {
        SpectralSplitter s;
        s.prepare(c.rate);
        s.configure(c.quality);
        SpectralSettings settings;
        settings.transientDb = c.transientDb;
        settings.tonalDb = c.tonalDb;
        settings.sensitivityDb = c.sensitivityDb;
        settings.linked = c.linked;
        s.setGains(settings);
        s.setDisplayActive(true);
        const SpectralReference ref(c.rate, c.quality, c.transientDb, c.tonalDb, c.sensitivityDb, c.linked);
        // Both sizes have to agree before anything is compared, since the reference builds its
        // frames and hops from its own.
        ASSERT_EQ(s.fftSize(), ref.n);
        ASSERT_EQ(s.medianHalfWidth(), ref.halfWidth);

        // A tone, a little noise and clicks; the splitter fades its inputs in itself, the
        // reference sees the faded (and float-rounded) input.
        const int frames = 22;
        const int length = frames * ref.hop;
        const int fade = static_cast<int>(std::lround(0.005 * c.rate));
        std::vector<double> raw[2], faded[2];
        unsigned seed = 17;
        for (int i = 0; i < length; ++i) {
            const double tone = std::sin(2 * kPi * 1500 * i / c.rate);
            // The clicks have opposite signs in the two channels, and the first, at sample 700,
            // comes after the fade has ended.
            const double click = i % 1100 == 700 ? 0.8 : 0.0;
            const double v[2] = {0.4 * tone + 0.03 * noise(seed) + click, 0.25 * tone + 0.03 * noise(seed) - click};
            // At 48000 Hz the fade takes 240 samples: the first is scaled by 1/240 and sample 239
            // is the first at full level.
            const double f = std::min(1.0, (i + 1.0) / fade);
            for (int ch = 0; ch < 2; ++ch) {
                raw[ch].push_back(v[ch]);
                faded[ch].push_back(static_cast<float>(v[ch] * f));
            }
        }
        // The splitter is passed in only for the bin ranges of its display bands, so it must
        // already be configured.
        const FrameResult expected = referenceOutput(ref, s, faded, frames);

        double worst = 0, peak = 0;
        for (int i = 0; i < length; ++i) {
            // The result is written over wl and wr, so each call gets copies and the raw signal
            // stays intact.
            double wl = raw[0][i], wr = raw[1][i], dl = wl, dr = wr;
            s.processSample(wl, wr, dl, dr);
            const double got[2] = {wl, wr};
            for (int ch = 0; ch < 2; ++ch) {
                worst = std::max(worst, std::fabs(got[ch] - expected.out[ch][i]));
                peak = std::max(peak, std::fabs(expected.out[ch][i]));
            }
        }
        // Ensures that real signal was compared: the input spans 22 hops, or 5.5 frames, well past
        // the longest delay of 1.5 frames.
        EXPECT_GT(peak, 0.3);
        EXPECT_LT(worst, 1e-5) << "quality " << c.quality << " at " << c.rate;

        // Read after the last sample, so the levels cover the whole run, as the reference's maxima
        // over its frames do.
        const SpectralBandLevels levels = s.takeBandLevels();
        for (int b = 0; b < kSpectralDisplayBands; ++b) {
            EXPECT_NEAR(levels.transientDb[b], expected.transientDb[b], 0.01) << "band " << b;
            EXPECT_NEAR(levels.tonalDb[b], expected.tonalDb[b], 0.01) << "band " << b;
        }
    }
}

}  // namespace
}  // namespace VarnossQZ
