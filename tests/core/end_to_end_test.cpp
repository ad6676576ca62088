// The plug-in driven whole: the bundle loaded by the test host (parameters, state, the latency
// restart), and a processor-controller pair whose meter blocks travel to the controller's
// snapshot with and without the host's data exchange.

#include "integration/bundle_fixture.h"
#include "plugin_pair.h"

#include "core/controller_messages.h"
#include "core/param_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace VarnossQZ;
using qztest::BundleTest;

namespace {

// A short burst of a 1 kHz tone every `period` samples, silence between.
void fillBursts(std::vector<std::vector<float>>& block, int64_t& position, int64_t period)
{
    // position is the caller's and advances by one per sample, so the phase runs on across block
    // borders. With a period of 24000, samples 0 to 2399 carry the tone and the next 21600 are
    // zero. 2400 samples hold 50 full cycles at 48 kHz, so the burst ends close to a zero
    // crossing.
    for (size_t i = 0; i < block[0].size(); ++i, ++position) {
        const int64_t phase = position % period;
        const float x = phase < 2400 ? 0.5f * float(std::sin(2.0 * std::numbers::pi * 1000.0 * double(phase) / 48000.0)) : 0.0f;
        for (auto& channel : block)
            channel[i] = x;
    }
}

} // namespace

TEST_F(BundleTest, TheHostSeesTheWholeParameterList)
{
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    const auto parameters = instance->parameters();
    const auto table = parameterTable();
    ASSERT_EQ(parameters.size(), 49u);
    for (size_t i = 0; i < parameters.size(); ++i) {
        // Both lists are compared index by index, so the order of the table counts as well as its
        // content.
        EXPECT_EQ(parameters[i].id, table[i].id);
        EXPECT_EQ(parameters[i].title, table[i].title);
        EXPECT_EQ(parameters[i].units, table[i].units);
        EXPECT_EQ(parameters[i].flags, table[i].flags);
        EXPECT_EQ(parameters[i].stepCount, table[i].stepCount);
        EXPECT_TRUE(parameters[i].shortTitle.empty());
        EXPECT_EQ(parameters[i].unitId, 0);
    }
    int readOnly = 0;
    for (const auto& p : parameters)
        readOnly += (p.flags & ParameterInfo::kIsReadOnly) != 0;
    EXPECT_EQ(readOnly, 3);
}

TEST_F(BundleTest, StateRestoresByteForByteInANewInstance)
{
    auto first = makeInstance();
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->setup(48000.0, 512, 2));
    ASSERT_TRUE(first->activate());
    first->setParameter(kAttack, 0.85);
    first->setParameter(kThreshold, 0.4);
    first->setParameter(bandParamId(1, 2), 0.3);
    first->setParameter(kSpectralQuality, 1.0);
    qzhost::AudioBuffers buffers(2, 512);
    ASSERT_EQ(first->process(buffers, 512), kResultOk);
    qzhost::PluginInstance::State saved;
    ASSERT_TRUE(first->saveState(saved));
    EXPECT_EQ(saved.component.size(), 404u);
    EXPECT_EQ(saved.controller.size(), 60u);

    // The second instance is neither set up nor activated, so the state has to load into a
    // component that has only been created.
    auto second = makeInstance();
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->restoreState(saved));
    qzhost::PluginInstance::State again;
    ASSERT_TRUE(second->saveState(again));
    EXPECT_EQ(again.component, saved.component);
    EXPECT_EQ(again.controller, saved.controller);
    // Equal bytes would also result if the edits had been lost before the first save. Reading one
    // edited value back rules that out.
    EXPECT_NEAR(second->controller()->getParamNormalized(kAttack), 0.85, 1e-7);
}

TEST_F(BundleTest, ALatencyChangeRestartsTheComponentOnce)
{
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    ASSERT_TRUE(instance->setup(48000.0, 512, 2));
    ASSERT_TRUE(instance->activate());
    EXPECT_EQ(instance->latency(), 4u);
    // Drops whatever the handler recorded during setup and activation, so the count below starts
    // at zero.
    instance->handler().clear();

    // Two edits ahead of a single block must end in one restart request, not two.
    instance->setParameter(kLookahead, 0.5);
    instance->setParameter(kLookahead, 1.0);
    qzhost::AudioBuffers buffers(2, 512);
    ASSERT_EQ(instance->process(buffers, 512), kResultOk);
    // The pump runs on well past the block, so a second request arriving within this window would
    // be counted too.
    instance->pumpFor(std::chrono::milliseconds(450));
    ASSERT_EQ(instance->handler().restarts().size(), 1u);
    EXPECT_EQ(instance->handler().restarts()[0], kLatencyChanged);
    ASSERT_TRUE(instance->restart());
    // Full lookahead adds 240 samples, which is 5 ms at 48 kHz, to the 4 reported before. The tail
    // is 64 samples longer than the latency.
    EXPECT_EQ(instance->latency(), 244u);
    EXPECT_EQ(instance->tail(), 308u);
}

// The parameter says whether the host offers its data exchange; it goes straight to the PluginPair
// constructor.
class MeterPath : public ::testing::TestWithParam<bool> {};

TEST_P(MeterPath, MeterBlocksReachTheSnapshot)
{
    qztest::PluginPair pair(GetParam());
    pair.start();
    // Queued here, the change goes in with the first process call, which empties the queue
    // afterwards.
    pair.inputChanges->add(kAttack, 1.0);
    pair.controller->sendEditorOpen(true);

    std::vector<std::vector<float>> in(2, std::vector<float>(512));
    std::vector<std::vector<float>> out = in;
    int64_t position = 0;
    uint32_t hitId = 0;
    size_t hitPoints = 0;
    size_t slices = 0;
    bool fresh = false;
    for (int block = 0; block < 120; ++block) { // 1.28 s
        fillBursts(in, position, 24000);
        pair.process(in, out);
        pair.pumpFor(std::chrono::milliseconds(2));
        // A take empties the slices and hands a hit out once, so counts are summed over the takes
        // and the latest hit is kept. Eight blocks are 4096 samples, about 85 ms, which gives 15
        // takes in the loop.
        if (block % 8 == 7) {
            MeterSnapshot snapshot = pair.controller->takeMeterSnapshot();
            fresh = fresh || snapshot.fresh;
            slices += snapshot.slices.size();
            if (snapshot.hit.id != 0) {
                hitId = snapshot.hit.id;
                hitPoints = snapshot.hit.gain.size();
            }
        }
    }
    // Gives blocks still on their way a chance to arrive before the last take.
    pair.pumpFor(std::chrono::milliseconds(5));
    MeterSnapshot last = pair.controller->takeMeterSnapshot();
    slices += last.slices.size();
    if (last.hit.id != 0) {
        hitId = last.hit.id;
        hitPoints = last.hit.gain.size();
    }

    EXPECT_TRUE(fresh);
    EXPECT_GT(slices, 1000u);
    // 120 blocks of 512 samples are 61440 samples, or 1280 slices of 48 samples (1 ms). The lower
    // bound leaves room for slices that have not been delivered by the end.
    EXPECT_LE(slices, 1280u);
    EXPECT_NE(hitId, 0u);
    EXPECT_EQ(hitPoints, 610u);
    // Sample rate and latency outlive a take, so they can be checked even if the last snapshot got
    // no new block.
    EXPECT_EQ(last.fs, 48000.0f);
    EXPECT_EQ(last.lat, 4u);
    EXPECT_EQ(pair.host->dataExchange().stats().queuesOpened, GetParam() ? 1 : 0);
}

// Same path, but sendEditorOpen is not called. The input is a constant 0.1, so the missing data
// cannot be put down to silence.
TEST_P(MeterPath, NothingArrivesWhileTheEditorIsClosed)
{
    qztest::PluginPair pair(GetParam());
    pair.start();
    std::vector<std::vector<float>> in(2, std::vector<float>(512, 0.1f));
    std::vector<std::vector<float>> out = in;
    for (int block = 0; block < 20; ++block)
        pair.process(in, out);
    pair.pumpFor(std::chrono::milliseconds(5));
    EXPECT_FALSE(pair.controller->takeMeterSnapshot().fresh);
}

INSTANTIATE_TEST_SUITE_P(HostDataExchange, MeterPath, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Host" : "Messages"; });
