// Absurdly loud but finite input: nothing overflows, and the engine recovers from such a burst
// as quickly as from the loudest ordinary hit.

#include "engine_signals.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

namespace enginetest {
namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kLength = 144000;      // 3 s
constexpr std::size_t kBurstStart = 12000;   // 0.25 s
constexpr std::size_t kBurstLength = 480;    // 10 ms
constexpr float kLoudHit = 16.0f;            // about +24 dBFS: as loud as real material gets
// A huge burst fills every band's detector up to its limit, where a real hit of the same shape
// reaches only some bands; half a second covers that (unbounded, the recovery took seconds).
constexpr std::size_t kRecoveryMargin = 24000;

struct Path {
    std::string name;
    ShaperSettings settings;
    int monitor = 0;
};

std::vector<Path> paths()
{
    std::vector<Path> result;
    for (const NamedSettings& n : pathSettings())
        result.push_back({n.name, n.settings});
    ShaperSettings shaping;
    shaping.attack = 0.6;
    shaping.sustain = -0.4;
    result.push_back({"attackSustain", shaping});
    ShaperSettings clipOff = shaping;
    clipOff.clip = 0;
    result.push_back({"clipOff", clipOff});
    ShaperSettings look = shaping;
    look.lookahead = 5.0;
    result.push_back({"lookahead", look});
    result.push_back({"deltaLinear", multibandShaping(1), 2});
    ShaperSettings spectralSplit = spectralShaping(0);
    spectralSplit.multiband = true;
    spectralSplit.mbBands = 2;
    spectralSplit.mbPhase = 0;
    result.push_back({"deltaSpectralSplit", spectralSplit, 2});
    return result;
}

Stereo withBurst(const Stereo& clean, float amplitude)
{
    Stereo s = clean;
    for (std::size_t i = kBurstStart; i < kBurstStart + kBurstLength; ++i) {
        const float sign = (i & 1) ? -1.0f : 1.0f;
        s.left[i] = sign * amplitude;
        s.right[i] = -sign * amplitude;
    }
    return s;
}

Stereo render(const Path& path, const Stereo& in)
{
    ShaperEngine engine;
    engine.prepare(kRate);
    engine.setEditorOpen(path.monitor != 0);
    engine.setMonitorMode(path.monitor);
    engine.setParameters(path.settings, false);
    engine.reset();
    return run(engine, in, 2, 512);
}

// The last sample at which the output still differs noticeably from the output without the
// burst: 10 ms windows whose RMS differs by more than 1 dB.
std::size_t recoveredAt(const Stereo& out, const Stereo& clean)
{
    const std::size_t window = 480;
    std::size_t last = 0;
    for (std::size_t start = kBurstStart; start + window <= out.size(); start += window) {
        double a = 0.0, b = 0.0;
        for (std::size_t i = start; i < start + window; ++i) {
            a += double(out.left[i]) * out.left[i] + double(out.right[i]) * out.right[i];
            b += double(clean.left[i]) * clean.left[i] + double(clean.right[i]) * clean.right[i];
        }
        const double db = 10.0 * std::log10((a + 1e-12) / (b + 1e-12));
        if (std::fabs(db) > 1.0)
            last = start + window;
    }
    return last;
}

TEST(HugeInput, OutputStaysFiniteAndRecoversLikeALoudHit)
{
    const Stereo drums = drumLoop(kLength, kRate);
    for (const Path& path : paths()) {
        const Stereo clean = render(path, drums);
        const std::size_t loud = recoveredAt(render(path, withBurst(drums, kLoudHit)), clean);
        for (const float amplitude : {1e6f, 1e30f, FLT_MAX}) {
            const Stereo out = render(path, withBurst(drums, amplitude));
            for (std::size_t i = 0; i < out.size(); ++i) {
                ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i]))
                    << path.name << " " << amplitude << " at " << i;
            }
            const std::size_t huge = recoveredAt(out, clean);
            EXPECT_LE(huge, loud + kRecoveryMargin) << path.name << " " << amplitude << ": recovered at " << huge
                                         << ", after a loud hit at " << loud;
        }
    }
}

}  // namespace
}  // namespace enginetest
