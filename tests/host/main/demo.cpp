// qzhost demo: a drum-like test signal made here, rendered with the defaults and with a
// punchy setting (attack up, sustain down), and what changed.

#include "commands.h"

#include "drum_signal.h"
#include "offline_render.h"
#include "wav_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace qzhost {

namespace {

constexpr double kRate = kDrumRate;
constexpr double kHitSpacing = kDrumHitSpacing;
constexpr int kHits = kDrumHits;
constexpr double kFirstHit = kDrumFirstHit;

// Silence would give minus infinity. The floor joins the curve without a step, as 1e-10 is itself
// -200 dB.
double db(double linear)
{
    return linear > 1e-10 ? 20.0 * std::log10(linear) : -200.0;
}

struct Levels {
    double peakDb = 0;
    double rmsDb = 0;
    double attackDb = 0;  // RMS of the first 5 ms of every hit
    double sustainDb = 0; // RMS from 40 to 200 ms after every hit
};

// Pools the samples of all channels into one figure per level, so a stereo pair counts as one
// longer signal. The attack and sustain windows sit at the onsets drumSignal() uses, which is why
// the audio must be at kRate and aligned with the input.
Levels measure(const std::vector<std::vector<float>>& audio)
{
    double peak = 0, sum = 0, attackSum = 0, sustainSum = 0;
    size_t count = 0, attackCount = 0, sustainCount = 0;
    for (const auto& channel : audio) {
        for (const float s : channel) {
            peak = std::max(peak, double(std::fabs(s)));
            sum += double(s) * s;
            ++count;
        }
        for (int hit = 0; hit < kHits; ++hit) {
            // Hit 0 starts at frame 4800 and hit 1 at 16800. The sustain window ends 9600 frames
            // after its onset, well before the next hit 12000 frames on.
            const size_t onset = size_t(kRate * (kFirstHit + hit * kHitSpacing));
            // The counter moves only with samples really added, so a channel that ends early still
            // gives a true mean.
            for (size_t i = onset; i < onset + size_t(0.005 * kRate) && i < channel.size(); ++i, ++attackCount)
                attackSum += double(channel[i]) * channel[i];
            for (size_t i = onset + size_t(0.04 * kRate); i < onset + size_t(0.2 * kRate) && i < channel.size();
                 ++i, ++sustainCount)
                sustainSum += double(channel[i]) * channel[i];
        }
    }
    Levels levels;
    levels.peakDb = db(peak);
    // The divisor is at least 1, so empty audio comes out at the -200 dB floor instead of dividing
    // zero by zero.
    levels.rmsDb = db(std::sqrt(sum / double(std::max<size_t>(count, 1))));
    levels.attackDb = db(std::sqrt(attackSum / double(std::max<size_t>(attackCount, 1))));
    levels.sustainDb = db(std::sqrt(sustainSum / double(std::max<size_t>(sustainCount, 1))));
    return levels;
}

// Running extremes over the blocks. The start values are the far ends of the scale, so the first
// usable block replaces them or equals them.
struct Gains {
    double attackMaxDb = -24;
    double sustainMinDb = 24;
    double clipMaxDb = 0;
    bool reported = false;
};

// The read-only parameters as the host saw them, in dB.
Gains readOnlyGains(const RenderResult& result)
{
    Gains gains;
    for (const auto& block : result.readOnly) {
        // A block with NaN in one of the three values is left out whole; if no block is complete,
        // reported stays false and the caller prints "none".
        if (std::isnan(block[0]) || std::isnan(block[1]) || std::isnan(block[2]))
            continue;
        gains.reported = true;
        // Normalized 0..1 spans -24 to +24 dB for the two gains, so 0.5 is 0 dB and 0.75 is +12
        // dB. The clip reduction starts at zero instead: 0.25 is 6 dB.
        gains.attackMaxDb = std::max(gains.attackMaxDb, block[0] * 48.0 - 24.0);
        gains.sustainMinDb = std::min(gains.sustainMinDb, block[1] * 48.0 - 24.0);
        gains.clipMaxDb = std::max(gains.clipMaxDb, block[2] * 24.0);
    }
    return gains;
}

// Prints the reason itself, so the caller only has to stop on false.
bool write(const std::filesystem::path& path, const std::vector<std::vector<float>>& audio)
{
    SoundFile file;
    file.sampleRate = kRate;
    file.channels = audio;
    std::string error;
    if (!writeSoundFile(path.string(), file, error)) {
        std::fprintf(stderr, "qzhost: %s\n", error.c_str());
        return false;
    }
    return true;
}

// The brackets hold the change against the input; the input's own row is measured against itself
// and shows +0.00.
void printLevels(const char* name, const Levels& levels, const Levels& input)
{
    std::printf("  %-8s peak %7.2f dBFS  RMS %7.2f dBFS  attack %7.2f dB (%+6.2f)  sustain %7.2f dB (%+6.2f)\n", name,
                levels.peakDb, levels.rmsDb, levels.attackDb, levels.attackDb - input.attackDb, levels.sustainDb,
                levels.sustainDb - input.sustainDb);
}

} // namespace

// Renders one input twice through the same module, writes all three signals and then compares
// them. A failure to load, render or write ends the run with 1 before the levels are printed.
int runDemo(const std::string& bundle, const std::string& outDir)
{
    std::string error;
    auto module = Module::load(bundle, error);
    if (!module) {
        std::fprintf(stderr, "qzhost: %s\n", error.c_str());
        return 1;
    }
    std::error_code ec;
    // The error code is not looked at: an existing folder is fine, and one that could not be made
    // shows up when the first file is written.
    std::filesystem::create_directories(outDir, ec);

    const auto input = drumSignal();
    RenderRequest neutral;
    neutral.sampleRate = kRate;
    // Copied before its parameters are set, so the two runs differ in nothing else. The values are
    // normalized: 0.7 * 2 - 1 is +40 %, 0.4 * 2 - 1 is -20 %, and 4 ms lies at log(4) / log(50),
    // about 0.354, on a logarithmic scale.
    RenderRequest punchy = neutral;
    // Attack +40 %, Attack Time 4 ms, Sustain -20 %.
    punchy.parameters = {{100, 0.7}, {102, std::log(4.0) / std::log(50.0)}, {101, 0.4}};

    RenderResult plain, shaped;
    if (!renderOffline(*module, input, neutral, plain, error) || !renderOffline(*module, input, punchy, shaped, error)) {
        std::fprintf(stderr, "qzhost: %s\n", error.c_str());
        return 1;
    }
    const std::filesystem::path dir(outDir);
    if (!write(dir / "demo-input.wav", input) || !write(dir / "demo-defaults.wav", plain.output) ||
        !write(dir / "demo-punchy.wav", shaped.output))
        return 1;

    // The setting as the plug-in itself shows it.
    auto instance = PluginInstance::create(*module, HostOptions{}, error);
    std::printf("demo: %d drum hits, stereo, %.0f Hz, written to %s\n", kHits, kRate, dir.string().c_str());
    std::printf("punchy setting:");
    for (const auto& [id, value] : punchy.parameters) {
        // The id's number stands in for the title when there is no instance or no parameter with
        // that id; the shown value is then empty. The instance serves only these labels, so the
        // demo goes on without it.
        std::string title = std::to_string(id), shown;
        if (instance) {
            for (const ParameterEntry& p : instance->parameters())
                if (p.id == id)
                    title = p.title, shown = instance->displayString(id, value) + (p.units.empty() ? "" : " " + p.units);
        }
        std::printf("  %s %s", title.c_str(), shown.c_str());
    }
    std::printf("\nlatency: %u samples (defaults), %u samples (punchy), compensated in the files\n",
                unsigned(plain.latency), unsigned(shaped.latency));

    // Measured once and used as the reference for all three rows.
    const Levels in = measure(input);
    std::printf("levels (change against the input in brackets):\n");
    printLevels("input", in, in);
    printLevels("defaults", measure(plain.output), in);
    printLevels("punchy", measure(shaped.output), in);

    std::printf("transient gains reported by the plug-in:\n");
    // The list holds pointers, so the rendered audio inside the results is not copied.
    for (const auto& [name, result] : {std::pair<const char*, const RenderResult*>{"defaults", &plain}, {"punchy", &shaped}}) {
        const Gains gains = readOnlyGains(*result);
        if (!gains.reported)
            std::printf("  %-8s none\n", name);
        else
            std::printf("  %-8s attack gain up to %+6.2f dB, sustain gain down to %+6.2f dB, clip reduction up to %5.2f dB\n",
                        name, gains.attackMaxDb, gains.sustainMinDb, gains.clipMaxDb);
    }
    return 0;
}

} // namespace qzhost
