// The engine's output, block peaks, latency and meter records for a set of scenarios, checked
// against fingerprints recorded from a build known to be right. Any change of what the engine
// computes, down to one unit in the last place of one sample or one meter value, shows here;
// a change that is meant must record the fingerprints anew (the failure prints them).

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "engine_signals.h"
#include "recorded_outputs.h"

namespace enginetest {
namespace {

using VarnossQZ::MeterBlock;
using VarnossQZ::MeterBlockContext;

// 64-bit FNV-1a over raw bytes.
struct Fingerprint {
    // The standard 64-bit FNV starting value. The result depends on the order of the add calls as
    // well as on the bytes.
    std::uint64_t value = 14695981039346656037ull;
    void add(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            // Exclusive-or before the multiplication is what makes this the 1a variant. The
            // product wraps modulo 2^64, which is well defined for unsigned integers.
            value ^= p[i];
            value *= 1099511628211ull;
        }
    }
    // Hashes the object's bytes as stored, so T must have no padding with undefined content. It
    // also tells 0.0 from -0.0, which compare equal as numbers.
    template <class T>
    void add(const T& x) {
        add(&x, sizeof x);
    }
};

// Something that happens before the sample at `at` is processed.
struct Event {
    // Events must be in ascending order and lie before the end of the signal. fingerprintOf waits
    // for this exact position and subtracts the current one from it, which would wrap for an event
    // already passed.
    std::size_t at;
    std::optional<ShaperSettings> settings;
    int monitor = -1;  // monitor mode to set, or -1
    int editor = -1;   // 1 opens the editor, 0 closes it, -1 leaves it
};

// The name is the key into the recorded table, so renaming a scenario separates it from its
// fingerprints.
struct Scenario {
    const char* name;
    double rate;
    int channels;
    ShaperSettings settings;
    bool editorOpen;
    int monitor;
    std::vector<Event> events;
};

// Works on a copy, so the base settings can be used for several scenarios. The plain function
// pointer accepts only lambdas without captures.
ShaperSettings with(ShaperSettings s, void (*change)(ShaperSettings&)) {
    change(s);
    return s;
}

ShaperSettings attackSustain() {
    ShaperSettings s;
    s.attack = 0.6;
    s.sustain = -0.4;
    return s;
}

constexpr std::size_t kLength = 19200;  // 0.4 s at 48 kHz
// 6400 samples, which is 12.5 blocks of 512: the block before an event is cut to 256 so that the
// change lands on its exact sample.
constexpr std::size_t kThird = kLength / 3;

std::vector<Scenario> scenarios() {
    const ShaperSettings strong = strongShaping();
    return {
        {"defaults", 48000.0, 2, ShaperSettings{}, false, 0, {}},
        {"clipOffMono", 48000.0, 1, neutralSettings(), false, 0, {}},
        {"attackSustainEditor", 48000.0, 2, attackSustain(), true, 0, {}},
        {"attackSustainMonoEditor", 44100.0, 1, attackSustain(), true, 0, {}},
        {"strongUnlinkedEditor", 48000.0, 2, strong, true, 0, {}},
        {"strongMono96k", 96000.0, 1, strong, false, 0, {}},
        {"multibandMinimumEditor", 48000.0, 2, multibandShaping(0), true, 0, {}},
        {"multibandLinearFourBands", 48000.0, 2,
         with(multibandShaping(1), [](ShaperSettings& s) { s.mbBands = 4; s.stereoLink = true; }), false, 0, {}},
        {"multibandMono", 48000.0, 1, multibandShaping(0), true, 0, {}},
        {"spectralLookaheadEditor", 48000.0, 2,
         with(spectralShaping(2), [](ShaperSettings& s) { s.lookahead = 3.0; }), true, 0, {}},
        {"spectralMultibandLinear", 48000.0, 2,
         with(multibandShaping(1), [](ShaperSettings& s) { s.spectral = true; s.quality = 0; s.transient = 4.0; }),
         true, 0, {}},
        {"monitorListenThenDelta", 48000.0, 2, strong, true, 1, {{kThird, std::nullopt, 2, -1}}},
        {"monitorDeltaEditorClosed", 48000.0, 2, attackSustain(), false, 2, {{2 * kThird, std::nullopt, 0, -1}}},
        {"monitorListenMultiband", 48000.0, 2, multibandShaping(0), true, 1, {}},
        {"bypassFades", 48000.0, 2, strong, true, 0,
         {{kThird, with(strong, [](ShaperSettings& s) { s.bypass = true; }), -1, -1},
          {2 * kThird, strong, -1, -1}}},
        {"pathFadesBasicToBandsAndBack", 48000.0, 2, attackSustain(), true, 0,
         {{kThird, with(multibandShaping(0), [](ShaperSettings& s) { s.stereoLink = true; }), -1, -1},
          {2 * kThird, attackSustain(), -1, -1}}},
        {"pathFadesSpectralMono", 48000.0, 1, ShaperSettings{}, false, 0,
         {{kThird / 2, spectralShaping(1), -1, -1}, {2 * kThird, ShaperSettings{}, -1, -1}}},
        {"rampsAndCrossfades", 48000.0, 2, attackSustain(), false, 0,
         {{kThird, with(attackSustain(), [](ShaperSettings& s) {
               // Changes gains, scope, clipper, detection and lookahead at once, so their
               // transitions overlap. The next event moves most of them back, which runs them in
               // the other direction.
               s.attack = -0.7; s.sustain = 0.9; s.mix = 0.5; s.output = -4.0; s.scope = 2; s.scopeLink = false;
               s.lookahead = 4.0; s.clip = 2; s.ceiling = -6.0; s.detectFilter = 1; s.detectFreq = 300.0;
           }), -1, -1},
          {2 * kThird, with(attackSustain(), [](ShaperSettings& s) { s.scope = 3; s.lookahead = 1.0; s.clip = 0; }),
           -1, -1}}},
        {"linkToggledEditorOpened", 48000.0, 2, strong, false, 0,
         {{kThird, with(strong, [](ShaperSettings& s) { s.stereoLink = true; }), -1, 1},
          {2 * kThird, strong, -1, -1}}},
    };
}

// The test signal, with a few samples no real input has.
Stereo input(double rate) {
    // The length is a number of samples, so the 96 kHz scenario covers 0.2 s instead of 0.4 s.
    Stereo in = drumLoop(kLength, rate, 0.7);
    // A NaN that entered a recursive filter would stay in its state and spoil all later output.
    // The bad samples fall in both channels, so mono scenarios meet only the left ones: a NaN and
    // a huge finite value.
    in.left[1000] = NAN;
    in.right[1001] = INFINITY;
    in.left[5000] = 3e7f;
    in.right[9000] = -INFINITY;
    return in;
}

std::uint64_t fingerprintOf(const Scenario& c, int block, bool wide) {
    ShaperEngine engine;
    // Set before preparation, so the chosen instruction path is in place for the whole run.
    engine.setWideInstructions(wide);
    prepareWith(engine, c.rate, c.settings);
    engine.setEditorOpen(c.editorOpen);
    engine.setMonitorMode(c.monitor);
    // Follows the editor through the events, because records are taken and hashed only while it is
    // open.
    bool editorOpen = c.editorOpen;
    const Stereo in = input(c.rate);
    Stereo out(in.size());
    Fingerprint fp;
    MeterBlock record;
    MeterBlockContext context;
    context.sampleRate = c.rate;
    std::size_t pos = 0, next = 0;
    while (pos < in.size()) {
        // A loop, so that several events at one position all take effect before the sample there
        // is processed.
        while (next < c.events.size() && c.events[next].at == pos) {
            const Event& e = c.events[next++];
            if (e.settings) engine.setParameters(*e.settings, false);
            if (e.monitor >= 0) engine.setMonitorMode(e.monitor);
            if (e.editor >= 0) {
                editorOpen = e.editor == 1;
                engine.setEditorOpen(editorOpen);
            }
        }
        // Blocks end at the next event even when the block size does not divide the distance, so
        // an event falls on the same sample for all block sizes.
        const std::size_t limit = next < c.events.size() ? c.events[next].at : in.size();
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), limit - pos));
        const float* inputs[2] = {in.left.data() + pos, in.right.data() + pos};
        float* outputs[2] = {out.left.data() + pos, out.right.data() + pos};
        BlockGainPeaks peaks;
        engine.processBlock(inputs, outputs, c.channels, n, peaks);
        // Peaks and latency are added once per block, so the fingerprint depends on the block size
        // and each size needs its own recorded value.
        fp.add(peaks.attackDb);
        fp.add(peaks.sustainDb);
        fp.add(peaks.clipDb);
        fp.add(engine.latencySamples());
        if (editorOpen) {
            // Clears the record first, so a byte that the fill did not write would be a fixed zero
            // in the hash and not leftover data.
            std::memset(&record, 0, sizeof record);
            const auto contents = engine.fillMeterBlock(record, context);
            fp.add(&record, sizeof record);
            // One record per block is enough: 512 samples at 48 kHz bring fewer than 11 slices,
            // well under the 32 a record can take.
            engine.meterBlockSent(contents);
        }
        pos += static_cast<std::size_t>(n);
    }
    fp.add(out.left.data(), out.left.size() * sizeof(float));
    // In mono only the left output belongs to the result.
    if (c.channels == 2) fp.add(out.right.data(), out.right.size() * sizeof(float));
    return fp.value;
}

// The last bits of the mathematical functions the engine calls differ between C libraries and
// between a library's variants for different processors; the fingerprints only compare where they
// were recorded with the same ones.
std::uint64_t mathSignature() {
    Fingerprint fp;
    // A fixed start makes the generator give the same arguments on each run, so differences come
    // from the mathematical functions.
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    for (int i = 0; i < 4096; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top 53 bits fill a double's precision exactly, giving u from 0 up to but not
        // including 1 without rounding.
        const double u = static_cast<double>(state >> 11) * 0x1.0p-53;
        const double x = (u - 0.5) * 40.0;
        // x lies between -20 and 20, so this runs from about e^-10 to e^10 and the logarithms
        // below get arguments above zero.
        const double positive = std::exp(x * 0.5) + 1e-9;
        // Hashing the raw results catches a difference in the last bit. The tangent's argument
        // stays below 1.5, short of the pole at about 1.571.
        const double values[] = {std::exp(x),        std::log(positive), std::log10(positive), std::log1p(u),
                                 std::pow(positive, x * 0.1), std::pow(10.0, x * 0.05), std::tanh(x * 0.2),
                                 std::sin(x),        std::cos(x),        std::tan(u * 1.5)};
        fp.add(values, sizeof values);
    }
    return fp.value;
}

// The order is that of the columns in the recorded table, so entry b here belongs to
// fingerprint[b].
constexpr int kBlocks[kRecordedBlockSizes] = {1, 7, 64, 512};

// Returns null for a scenario with no recorded entry. The test counts that as a mismatch, so a new
// scenario gets its line printed.
const RecordedOutput* recordedFor(const char* name) {
    for (std::size_t i = 0; i < recordedOutputCount(); ++i)
        if (std::strcmp(recordedOutputs()[i].name, name) == 0) return &recordedOutputs()[i];
    return nullptr;
}

TEST(RecordedOutput, EveryScenarioAndBlockSizeMatchesItsFingerprint) {
    // Where the signatures differ, the recorded values are not enforced, but the check of the wide
    // against the SSE2 path below still applies.
    const bool comparable = mathSignature() == recordedMathSignature();
    if (!comparable)
        std::printf("This build's mathematical functions round differently from those the fingerprints were "
                    "recorded with (signature 0x%016" PRIx64 "); only the instruction paths are compared.\n",
                    mathSignature());
    std::string table;
    bool allMatch = true;
    for (const Scenario& c : scenarios()) {
        const RecordedOutput* recorded = recordedFor(c.name);
        char line[256];
        std::uint64_t got[kRecordedBlockSizes];
        for (int b = 0; b < kRecordedBlockSizes; ++b) {
            // Computed with wide instructions allowed, then used twice: against the record, and as
            // the reference for the SSE2 runs.
            got[b] = fingerprintOf(c, kBlocks[b], true);
            const bool match = recorded && recorded->fingerprint[b] == got[b];
            if (comparable) {
                EXPECT_TRUE(match) << c.name << ", blocks of " << kBlocks[b];
            }
            // Updated even when the values are not comparable, so the table is printed on such
            // builds as well, without failing the test.
            allMatch = allMatch && match;
        }
        // The SSE2 forms give the same, here also where the processor has AVX.
        for (int b : {0, 2}) EXPECT_EQ(fingerprintOf(c, kBlocks[b], false), got[b]) << c.name << ", SSE2";
        // Builds the line as a table entry in source form, ready to replace the recorded one.
        // snprintf cuts off at the buffer's size, so a very long name could not overrun it.
        std::snprintf(line, sizeof line,
                      "    {\"%s\", {0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull, 0x%016" PRIx64
                      "ull}},\n",
                      c.name, got[0], got[1], got[2], got[3]);
        table += line;
    }
    if (!allMatch)
        std::printf("Fingerprints of this build (math signature 0x%016" PRIx64 "):\n%s", mathSignature(),
                    table.c_str());
}

}  // namespace
}  // namespace enginetest
