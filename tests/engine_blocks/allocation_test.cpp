// Counts heap allocations while the blocks process: after prepare there must be none.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "block_signals.h"
#include "engine/alignment_delay.h"
#include "engine/detection_filter.h"
#include "engine/gain_computation.h"
#include "engine/lookahead_delay.h"
#include "engine/output_clipper.h"
#include "engine/parameter_ramp.h"
#include "engine/scope_filter.h"
#include "engine/short_delay.h"
#include "engine/transient_detector.h"

namespace {

// Replaces the program's global allocation operators with ones that count while a flag is set,
// then runs the signal blocks sample by sample under that flag. Construction, preparation and test
// data come before arming, and checks come after disarming, so the count covers processing and
// setting changes. The first test proves that the counter works, which gives the zero in the
// second its meaning. Flag and counter are plain globals without locking, meant for one thread.
bool armed = false;
long allocations = 0;

// Counts the request before trying it. A size of zero becomes 1, because malloc(0) may return null
// while operator new must return a usable pointer or throw.
void* allocate(std::size_t size)
{
    if (armed) ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

// Replacements must be at global scope and act on the whole program, test framework included;
// hence the flag.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// Memory came from malloc, so each form of delete must give it back through free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace VarnossQZ;

TEST(Allocation, CounterSeesAllocations)
{
    armed = true;
    auto* p = new int(3);
    armed = false;
    delete p;
    EXPECT_EQ(allocations, 1);
    // Leaves the shared counter at zero for whatever test follows.
    allocations = 0;
}

TEST(Allocation, NoneWhileTheBlocksProcess)
{
    for (double rate : {48000.0, 96000.0}) {
        TransientDetector detectors[2];
        DetectionFilter detection;
        ScopeFilter scope;
        LookaheadDelay lookahead;
        AlignmentDelay alignment;
        ShortDelay shortDelay;
        OutputClipper clipper;
        ParameterRamp ramp;
        for (auto& d : detectors) d.prepare(rate);
        detection.prepare(rate);
        scope.prepare(rate);
        lookahead.prepare(rate, 5.0);
        alignment.prepare(8191);
        shortDelay.setLength(4);
        clipper.prepare(rate);
        ramp.setLength(480);

        // Built before arming, since the vector itself takes heap memory.
        const std::vector<double> x = blocktest::noise(6000, 4.0, 51u);
        allocations = 0;
        armed = true;
        for (std::size_t i = 0; i < x.size(); ++i) {
            // Six rounds of changes, at samples 0 to 5000. The delays asked for stay within what
            // was prepared: at most 2 of 5 ms, and 500 of 8191 samples.
            if (i % 1000 == 0) {
                // Setting changes while running take no memory either.
                const int step = static_cast<int>(i / 1000);
                detection.configure(step % 4, 500.0 + 100.0 * step, 1.0 + step);
                scope.configure(step % 4, 2000.0 + 10.0 * step, 2.0);
                lookahead.setDelayMs(step % 3);
                alignment.setDelay(100 * step);
                clipper.setModeAndCeiling(step % 3, -1.0 * step);
                for (auto& d : detectors) d.setTimes(1.0 + step, 50.0 * step, 100 + 50 * step);
                ramp.setTarget(step % 2 ? 0.5 : -0.5);
            }
            double l = x[i];
            double r = -x[i];
            const double amount = ramp.next();
            const double dl = detection.process(0, l);
            const double dr = detection.process(1, r);
            const ThresholdLevels levels = thresholdLevelsFrom(-30.0);
            detectors[0].step(safeMagnitude(dl), levels.level);
            detectors[1].step(safeMagnitude(dr), levels.level);
            // Reads the envelopes just after their step for this sample. The second detector is
            // stepped for its own sake; its result does not enter the gain.
            const GainComputation g = computeTransientGain(amount, -amount, detectors[0].fast(), detectors[0].slow(),
                                                           detectors[0].hold(), levels, 1e-12, true);
            lookahead.process(l, r);
            // Advances once per sample, ahead of both channels, so left and right use the same
            // crossfade position.
            scope.stepCrossfade();
            const double gain = std::exp(g.totalDb * 0.11512925464970228);
            l = scope.applyGain(0, l, gain);
            r = scope.applyGain(1, r, gain);
            alignment.process(l, r);
            clipper.process(l, r, true);
            shortDelay.process(l, r);
        }
        // Disarmed before the check, because reporting a failure may allocate.
        armed = false;
        EXPECT_EQ(allocations, 0) << rate;
    }
}

}  // namespace
