// The multiband and spectral sections inside ShaperEngine: alignment with the dry path,
// measured delay against the reported latency, reset and block-size invariance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/minimum_phase_crossover.h"
#include "engine/shaper_engine.h"

namespace VarnossQZ {
namespace {

// Runs whole stereo signals through ShaperEngine and compares the result with a delayed input,
// with another engine or with another block size. A Configuration picks the sections; neutral()
// turns it into settings that only delay or shift phase, and shaping() adds amounts that change
// the sound. The tests prepare the engine, set the parameters, then reset, and the latency is read
// after that. run() cuts the signal into blocks, so state carried between blocks takes part in
// each comparison.
struct Signal {
    std::vector<float> ch[2];
    explicit Signal(std::size_t n = 0) : ch{std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)} {}
    std::size_t size() const { return ch[0].size(); }
};

// Noise with decaying bursts, silent for the first `silence` samples (so that the sections'
// own fade-ins after a reset see nothing).
Signal testSignal(std::size_t n, std::size_t silence, unsigned seed = 1)
{
    Signal s(n);
    double envelope = 0;
    for (std::size_t i = silence; i < n; ++i) {
        // The envelope falls by 0.999 per sample, to about 0.05 after 3000 samples, when the next
        // burst starts.
        if ((i - silence) % 3000 == 0)
            envelope = 1;
        envelope *= 0.999;
        for (auto& c : s.ch) {
            // The unsigned product wraps, which is well defined. The upper 24 bits divided by
            // 2^23, less 1, lie from -1 up to just below 1, so the peak stays under 0.33. Stepping
            // the seed for each channel makes the two channels differ.
            seed = seed * 1664525u + 1013904223u;
            c[i] = static_cast<float>(0.25 * (0.3 + envelope) * ((seed >> 8) / 8388608.0 - 1.0));
        }
    }
    return s;
}

Signal run(ShaperEngine& engine, const Signal& in, int channels, int block)
{
    Signal out(in.size());
    for (std::size_t pos = 0; pos < in.size(); pos += static_cast<std::size_t>(block)) {
        // The last block takes what is left: 20000 samples in blocks of 256 end with one of 32.
        // The block size has to be positive or the loop would not advance.
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), in.size() - pos));
        const float* inputs[2] = {in.ch[0].data() + pos, in.ch[1].data() + pos};
        float* outputs[2] = {out.ch[0].data() + pos, out.ch[1].data() + pos};
        BlockGainPeaks peaks;
        engine.processBlock(inputs, outputs, channels, n, peaks);
    }
    return out;
}

struct Configuration {
    bool multiband;
    int bands;
    int phase;
    bool spectral;
    int quality;
    std::string name() const
    {
        std::string s;
        if (multiband)
            s += std::to_string(bands) + (phase ? " bands linear" : " bands minimum");
        if (spectral)
            s += (s.empty() ? "" : " + ") + std::string("spectral q") + std::to_string(quality);
        return s;
    }
};

// Whatever is not set here keeps the default of ShaperSettings, so the tests that expect a plain
// delay rest on those defaults having no effect on the sound.
ShaperSettings neutral(const Configuration& c)
{
    ShaperSettings s;
    s.clip = 0;
    s.multiband = c.multiband;
    s.mbBands = c.bands;
    s.mbPhase = c.phase;
    s.spectral = c.spectral;
    s.quality = c.quality;
    return s;
}

// Covers two to four bands in both phases, each spectral quality alone, and two combinations.
// Where multiband is false the band count is just a filler.
const Configuration kConfigurations[] = {
    {true, 2, 0, false, 1},  {true, 3, 0, false, 1}, {true, 4, 0, false, 1}, {true, 2, 1, false, 1},
    {true, 3, 1, false, 1},  {true, 4, 1, false, 1}, {false, 3, 0, true, 0}, {false, 3, 0, true, 1},
    {false, 3, 0, true, 2},  {true, 4, 1, true, 2},  {true, 3, 0, true, 1},
};

// Worked out apart from the engine so that a change there shows. The sections are in series and
// their delays add: four linear bands with quality 2 at 48000 Hz give 2048 + 512 * 4 = 4096 and
// 2559, together 6655. Minimum phase adds nothing, as it delays by phase alone.
int expectedConfigurationLatency(const Configuration& c, double rate)
{
    const int k = rate >= 128000 ? 4 : rate >= 64000 ? 2 : 1;
    const int base[3] = {512, 1024, 2048};
    const int future[3] = {0, 2, 4};
    int latency = 0;
    if (c.spectral)
        latency += base[c.quality] * k + base[c.quality] * k / 4 * future[c.quality];
    if (c.multiband && c.phase == 1)
        latency += 2560 * k - 1;
    return latency;
}

// With no amounts and unity spectral gains every section only delays (linear phase, spectral)
// or passes the allpass phase of the crossovers (minimum phase), and the dry path matches it,
// so any dry/wet mix gives the same signal.
TEST(EngineSections, NeutralSettingsGiveTheAlignedDrySignal)
{
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
        ShaperEngine engine;
        engine.prepare(rate);
        const std::size_t silence = static_cast<std::size_t>(0.006 * rate);
        for (const Configuration& c : kConfigurations) {
            for (double mix : {1.0, 0.4}) {
                if (mix != 1.0 && rate != 48000.0)
                    continue;
                ShaperSettings s = neutral(c);
                s.mix = mix;
                s.lookahead = 1.0;
                engine.setParameters(s, false);
                engine.reset();
                ASSERT_EQ(engine.currentPath(), EnginePath::Full);
                const int latency = engine.latencySamples();
                const int lookahead = static_cast<int>(std::lround(0.001 * rate));
                // On top of the lookahead come 4 fixed samples. At 48000 Hz, three minimum-phase
                // bands with quality 1 make 48 + 4 + 1536 = 1588.
                ASSERT_EQ(latency, lookahead + 4 + expectedConfigurationLatency(c, rate)) << c.name();

                const std::size_t n = silence + static_cast<std::size_t>(latency) + 3000;
                const Signal in = testSignal(n, silence);
                const Signal out = run(engine, in, 2, 512);

                // Reference: the input, through the crossover allpasses in minimum phase, delayed.
                SectionCoefficients allpass[3];
                SectionState states[3][2] = {};
                const int allpasses = c.multiband && c.phase == 0 ? c.bands - 1 : 0;
                // These have to equal the default crossovers of ShaperSettings, which neutral()
                // leaves alone; if those change, the reference allpasses no longer match.
                const double defaults[3] = {200, 2000, 8000};
                double used[3];
                sanitiseCrossovers(c.bands, defaults, used, rate, 20, 20000, 0.3333333333333333);
                for (int j = 0; j < allpasses; ++j)
                    allpass[j] = designCrossoverSection(2, used[j], rate);
                double worst = 0, energy = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    for (int ch = 0; ch < 2; ++ch) {
                        // Both are unsigned, so subtracting before the latency is reached would
                        // wrap; index 0 stands in and its value is not used.
                        const std::size_t at = i >= static_cast<std::size_t>(latency) ? i - latency : 0;
                        double expected = i >= static_cast<std::size_t>(latency) ? in.ch[ch][at] : 0.0;
                        for (int j = 0; j < allpasses; ++j)
                            expected = processSection(allpass[j], states[j][ch], expected);
                        worst = std::max(worst, std::fabs(out.ch[ch][i] - expected));
                        energy += expected * expected;
                    }
                }
                EXPECT_LT(worst, 2e-6) << rate << " Hz, " << c.name() << ", mix " << mix;
                // A silent signal would match a silent output, so the reference has to carry some
                // energy.
                EXPECT_GT(energy, 10.0);
            }
        }
    }
}

// The first sample an impulse reaches the output is the reported latency, for every
// configuration, rate and lookahead.
TEST(EngineSections, MeasuredImpulseDelayEqualsTheLatency)
{
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
        ShaperEngine engine;
        engine.prepare(rate);
        for (const Configuration& c : kConfigurations) {
            for (double lookaheadMs : {0.0, 5.0}) {
                ShaperSettings s = neutral(c);
                s.lookahead = lookaheadMs;
                engine.setParameters(s, false);
                engine.reset();
                const int latency = engine.latencySamples();
                const std::size_t at = static_cast<std::size_t>(0.006 * rate);
                Signal in(at + static_cast<std::size_t>(latency) + 600);
                in.ch[0][at] = 0.5f;
                in.ch[1][at] = -0.5f;
                const Signal out = run(engine, in, 2, 128);
                // If no sample passes the threshold, first stays at the end and the difference
                // comes out as the latency plus 600, which fails.
                std::size_t first = out.size();
                for (std::size_t i = 0; i < out.size(); ++i) {
                    // The allpasses of the minimum-phase split respond on the very sample the
                    // impulse arrives, though with less than its full height, so the threshold
                    // sits far below 0.5.
                    if (std::fabs(out.ch[0][i]) > 1e-3f) {
                        first = i;
                        break;
                    }
                }
                EXPECT_EQ(static_cast<long>(first) - static_cast<long>(at), latency)
                    << rate << " Hz, " << c.name() << ", lookahead " << lookaheadMs;
            }
        }
    }
}

ShaperSettings shaping(const Configuration& c)
{
    ShaperSettings s = neutral(c);
    s.clip = 1;
    s.attack = 0.6;
    s.sustain = -0.4;
    s.mix = 0.8;
    s.stereoLink = false;
    s.transient = 6;
    s.tonal = -4;
    s.sensitivity = 3;
    s.crossover1 = 150;
    s.crossover2 = 1800;
    s.crossover3 = 7000;
    // All four bands are filled whatever the band count. The attack amounts run 0.8, 0.4, 0, -0.4
    // and the sustain amounts -0.5, -0.2, 0.1, 0.4, so both signs occur.
    for (int b = 0; b < 4; ++b) {
        s.bands[b].attack = 0.8 - 0.4 * b;
        s.bands[b].sustain = -0.5 + 0.3 * b;
        s.bands[b].attackTime = 5 + 5 * b;
        s.bands[b].sustainTime = 100 + 50 * b;
    }
    return s;
}

// A reset gives, bit for bit, the output of a fresh engine with the same settings.
TEST(EngineSections, ResetMatchesAFreshEngine)
{
    const double rate = 48000;
    const Configuration used[] = {{true, 4, 1, true, 2}, {true, 3, 0, false, 1}, {false, 3, 0, true, 0}};
    for (const Configuration& c : used) {
        const Signal in = testSignal(20000, 0, 5);
        ShaperEngine fresh;
        fresh.prepare(rate);
        fresh.setParameters(shaping(c), false);
        fresh.reset();
        fresh.setEditorOpen(true);
        const Signal expected = run(fresh, in, 2, 256);

        ShaperEngine worn;
        worn.prepare(rate);
        // The worn engine first runs with another band count (4 becomes 2, 3 becomes 4), the next
        // quality and a moved crossover, so leftovers of each kind could show after the reset.
        Configuration other = c;
        other.bands = c.bands == 4 ? 2 : 4;
        other.quality = (c.quality + 1) % 3;
        ShaperSettings first = shaping(other);
        first.crossover2 = 3000;
        worn.setParameters(first, false);
        worn.setEditorOpen(true);
        run(worn, testSignal(9000, 0, 8), 2, 100);
        worn.setParameters(shaping(c), false);  // starts a configuration fade
        run(worn, testSignal(300, 0, 9), 2, 100);
        worn.reset();
        const Signal got = run(worn, in, 2, 256);
        for (int ch = 0; ch < 2; ++ch)
            for (std::size_t i = 0; i < in.size(); ++i)
                ASSERT_EQ(got.ch[ch][i], expected.ch[ch][i]) << c.name() << " channel " << ch << " sample " << i;
    }
}

// Block sizes do not change the output.
TEST(EngineSections, BlockSizeInvariance)
{
    const Configuration c{true, 4, 1, true, 1};
    const Signal in = testSignal(12000, 0, 3);
    Signal reference;
    for (int block : {1, 37, 128, 4096}) {
        ShaperEngine engine;
        engine.prepare(44100);
        engine.setParameters(shaping(c), false);
        engine.reset();
        const Signal out = run(engine, in, 2, block);
        if (block == 1) {
            // Block size 1 has to stay first in the list, since the other sizes are compared with
            // its output.
            reference = out;
            continue;
        }
        for (std::size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(out.ch[0][i], reference.ch[0][i]) << block << " " << i;
    }
}

// Shaping through the sections keeps the output finite and changes the signal.
TEST(EngineSections, ShapingActsAndStaysFinite)
{
    for (const Configuration& c : kConfigurations) {
        ShaperEngine engine;
        engine.prepare(48000);
        engine.setParameters(shaping(c), false);
        engine.reset();
        Signal in = testSignal(9000, 0, 2);
        in.ch[0][500] = NAN;
        in.ch[1][900] = INFINITY;
        const Signal out = run(engine, in, 2, 256);
        const int latency = engine.latencySamples();
        double difference = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_TRUE(std::isfinite(out.ch[0][i]) && std::isfinite(out.ch[1][i])) << c.name() << " " << i;
            // Starting 1000 samples after the latency keeps the NaN at input sample 500 out of the
            // sum; with it the difference would be NaN and the final check would fail.
            if (i >= static_cast<std::size_t>(latency) + 1000)
                difference += std::fabs(out.ch[0][i] - in.ch[0][i - latency]);
        }
        EXPECT_GT(difference, 1.0) << c.name();
    }
}

// The band and spectral read-outs reach the engine's meter interface.
TEST(EngineSections, MetersSeeTheSections)
{
    ShaperEngine engine;
    engine.prepare(48000);
    engine.setEditorOpen(true);
    engine.setParameters(shaping({true, 3, 0, true, 1}), false);
    engine.reset();
    EXPECT_EQ(engine.activeBandCount(), 3);
    run(engine, testSignal(24000, 0, 6), 2, 256);
    const SpectralBandLevels levels = engine.takeSpectralLevels();
    EXPECT_TRUE(levels.valid);
    float loudest = -200;
    for (int b = 0; b < kSpectralDisplayBands; ++b)
        loudest = std::max({loudest, levels.transientDb[b], levels.tonalDb[b]});
    EXPECT_GT(loudest, -60.0f);

    // With both sections off, the levels measured before must not be reported as valid any longer,
    // and the band count has to drop to 0.
    engine.setParameters(shaping({false, 3, 0, false, 1}), false);
    engine.reset();
    EXPECT_FALSE(engine.takeSpectralLevels().valid);
    EXPECT_EQ(engine.activeBandCount(), 0);
}

}  // namespace
}  // namespace VarnossQZ
