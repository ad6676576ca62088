#include "engine/output_clipper.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "block_signals.h"

namespace {

using namespace VarnossQZ;

// A stretch of the test run: the setting made at its start and how long it lasts.
struct Segment {
    int mode;
    double ceilingDb;
    int length;
};

// Settled, morphing, gliding, fading out, off, warming up, fading in, switched back on mid-fade,
// then long settled stretches where the block form runs over quiet and loud material.
const std::vector<Segment>& schedule()
{
    static const std::vector<Segment> s{
        {OutputClipper::Soft, 0.0, 3000},    {OutputClipper::Hard, 0.0, 1500},
        {OutputClipper::Hard, -12.0, 2000},  {OutputClipper::Off, -12.0, 1000},
        {OutputClipper::Soft, -3.0, 2000},   {OutputClipper::Soft, 6.0, 1500},
        {OutputClipper::Off, 6.0, 200},      {OutputClipper::Soft, 6.0, 900},
        {OutputClipper::Soft, -6.0, 15000},  {OutputClipper::Hard, -6.0, 600},
        {OutputClipper::Hard, -6.0, 12000},  {OutputClipper::Soft, -60.0, 12000},
        {OutputClipper::Off, -60.0, 3000},   {OutputClipper::Hard, 0.0, 4000},
    };
    return s;
}

// Quiet, near and over the knee, far over the ceiling, silence (through the denormal flush),
// levels around the floor, absurd and non-finite samples, in stretches that do not line up with the blocks.
std::vector<double> varied(std::size_t n, std::uint32_t seed)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    blocktest::Noise g{seed};
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double r = g.next();
        const double tone = std::sin(0.037 * static_cast<double>(i) + seed);
        switch ((i / 701) % 8) {
        case 0: v[i] = 0.05 * r; break;
        case 1: v[i] = 0.92 * tone + 0.01 * r; break;
        case 2: v[i] = 3.0 * r; break;
        case 3: v[i] = 0.0; break;
        case 4: v[i] = 0.3 * tone; break;
        case 5: v[i] = (i % 97 == 0) ? 40.0 * r : 0.002 * r; break;
        case 6: v[i] = (i % 3 == 0) ? 1e-31 * r : 4e-320; break;  // around the denormal floor
        default: v[i] = 1.2 * tone; break;
        }
        if (i % 1733 == 5) v[i] = nan;
        if (i % 2111 == 7) v[i] = -inf;
        if (i % 2999 == 11) v[i] = 1e300;
    }
    return v;
}

struct Result {
    std::vector<double> left, right, reduction;
};

Result perSample(bool wide, bool stereo, const std::vector<double>& l, const std::vector<double>& r)
{
    auto c = std::make_unique<OutputClipper>();
    c->setWideInstructions(wide);
    Result o{l, r, std::vector<double>(l.size())};
    std::size_t at = 0;
    for (const Segment& s : schedule()) {
        c->setModeAndCeiling(s.mode, s.ceilingDb);
        for (int k = 0; k < s.length; ++k, ++at) {
            o.reduction[at] = c->process(o.left[at], o.right[at], stereo);
            if (!stereo) o.right[at] = o.left[at];
        }
    }
    return o;
}

Result blockWise(bool wide, bool stereo, int blockSize, const std::vector<double>& l, const std::vector<double>& r)
{
    auto c = std::make_unique<OutputClipper>();
    c->setWideInstructions(wide);
    Result o{l, r, std::vector<double>(l.size())};
    std::size_t at = 0;
    for (const Segment& s : schedule()) {
        c->setModeAndCeiling(s.mode, s.ceilingDb);
        for (int done = 0; done < s.length;) {
            const int n = std::min(blockSize, s.length - done);
            c->processBlock(&o.left[at], &o.right[at], n, stereo, &o.reduction[at]);
            done += n;
            at += static_cast<std::size_t>(n);
        }
    }
    return o;
}

// Bit patterns, so that a sign of zero or a last-place difference counts.
void expectIdentical(const std::vector<double>& expected, const std::vector<double>& actual, const char* what,
                     const char* path, int blockSize)
{
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(expected[i]), std::bit_cast<std::uint64_t>(actual[i]))
            << what << " sample " << i << " (" << expected[i] << " vs " << actual[i] << "), " << path << ", block "
            << blockSize;
    }
}

TEST(OutputClipperBlock, MatchesPerSampleProcessingBitForBit)
{
    std::size_t total = 0;
    for (const Segment& s : schedule()) total += static_cast<std::size_t>(s.length);
    const std::vector<double> l = varied(total, 3u);
    const std::vector<double> r = varied(total, 8u);

    bool haveWide = true;
    {
        OutputClipper probe;
        probe.setWideInstructions(true);
        haveWide = probe.wideInstructions();
        if (!haveWide) std::printf("no AVX on this processor: only the SSE2 path is checked\n");
    }
    for (bool stereo : {true, false}) {
        // Per-sample SSE2 processing is the reference for every path and block size.
        const Result expected = perSample(false, stereo, l, r);
        for (bool wide : {false, true}) {
            if (wide && !haveWide) continue;
            const char* path = wide ? (stereo ? "AVX stereo" : "AVX mono") : (stereo ? "SSE2 stereo" : "SSE2 mono");
            if (wide) {
                const Result sample = perSample(true, stereo, l, r);
                expectIdentical(expected.left, sample.left, "per-sample left", path, 1);
                expectIdentical(expected.right, sample.right, "per-sample right", path, 1);
                expectIdentical(expected.reduction, sample.reduction, "per-sample reduction", path, 1);
            }
            for (int blockSize : {1, 3, 64, 512}) {
                const Result got = blockWise(wide, stereo, blockSize, l, r);
                expectIdentical(expected.left, got.left, "left", path, blockSize);
                expectIdentical(expected.right, got.right, "right", path, blockSize);
                expectIdentical(expected.reduction, got.reduction, "reduction", path, blockSize);
            }
        }
    }
}

}  // namespace
