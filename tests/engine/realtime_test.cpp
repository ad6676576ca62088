// Nothing on the audio path touches the heap once the engine is prepared.

#include <gtest/gtest.h>

#include "allocation_counter.h"
#include "engine_signals.h"

namespace enginetest {
namespace {

using VarnossQZ::MeterBlock;
using VarnossQZ::MeterBlockContext;

// Tests the counter itself, because the zeros expected in the other tests prove nothing if
// allocations go unseen.
TEST(AllocationCounter, SeesAllocationsWhileArmed) {
    std::vector<int>* v = nullptr;
    {
        allocation::Guard guard;
        v = new std::vector<int>(100);
        delete v;
        // One allocation is the vector object, the other its buffer of 100 ints. Deleting releases
        // both.
        EXPECT_EQ(allocation::allocations(), 2);
        EXPECT_EQ(allocation::releases(), 2);
    }
}

// The parameter is the sample rate in Hz.
class NoAllocation : public ::testing::TestWithParam<double> {};

TEST_P(NoAllocation, ProcessingSettingsConfigurationsAndMeters) {
    const double rate = GetParam();
    ShaperEngine engine;
    prepareWith(engine, rate, strongShaping());
    Stereo in = drumLoop(static_cast<std::size_t>(rate * 0.4), rate, 0.9);
    Stereo out(in.size());
    MeterBlock block;

    // The settings, signals and record are built before the guard is armed, since their vectors
    // allocate.
    std::vector<ShaperSettings> steps;
    for (const NamedSettings& p : pathSettings()) steps.push_back(p.settings);
    ShaperSettings s = multibandShaping(1);
    s.mbBands = 4;
    steps.push_back(s);
    s.mbBands = 2;
    s.spectral = true;
    s.quality = 2;
    steps.push_back(s);
    s.quality = 1;
    s.stereoLink = true;
    s.bypass = true;
    steps.push_back(s);
    steps.push_back(ShaperSettings{});

    allocation::Guard guard;
    std::size_t pos = 0;
    // Dividing by one more than the number of steps leaves a stretch unused at the end, so the
    // last step stays inside the buffers.
    const std::size_t stride = in.size() / (steps.size() + 1);
    for (std::size_t k = 0; k < steps.size(); ++k) {
        engine.setParameters(steps[k], false);
        // The editor is closed at steps 0, 3, 6 and so on, so opening, closing and resetting the
        // meters happen under the guard too.
        engine.setEditorOpen(k % 3 != 0);
        engine.setMonitorMode(static_cast<int>(k % 3));
        const std::size_t until = (k + 1) * stride;
        while (pos < until) {
            const int n = static_cast<int>(std::min<std::size_t>(173, until - pos));
            const float* inputs[2] = {in.left.data() + pos, in.right.data() + pos};
            float* outputs[2] = {out.left.data() + pos, out.right.data() + pos};
            BlockGainPeaks peaks;
            // Steps 1, 5, 9 and so on run in mono, so the channel count changes while the engine
            // is running.
            engine.processBlock(inputs, outputs, k % 4 == 1 ? 1 : 2, n, peaks);
            pos += static_cast<std::size_t>(n);
            while (engine.meterBacklog()) engine.meterBlockSent(engine.fillMeterBlock(block, MeterBlockContext{}));
            // Mixes lost and sent records by position, so both ways of giving up a record are
            // counted.
            if (pos % 3 == 0) engine.meterBlockLost();
            else engine.meterBlockSent(engine.fillMeterBlock(block, MeterBlockContext{}));
        }
    }
    EXPECT_EQ(allocation::allocations(), 0);
    EXPECT_EQ(allocation::releases(), 0);
}

TEST_P(NoAllocation, Reset) {
    ShaperEngine engine;
    prepareWith(engine, GetParam(), spectralShaping(2));
    allocation::Guard guard;
    engine.reset();
    // The second reset starts from a multiband setup rather than the spectral one, so both are
    // reset without allocating.
    engine.setParameters(multibandShaping(1), true);
    engine.reset();
    EXPECT_EQ(allocation::allocations(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, NoAllocation, ::testing::Values(44100.0, 96000.0, 192000.0));

}  // namespace
}  // namespace enginetest
