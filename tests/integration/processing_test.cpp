// The plug-in processing under the host: the read-only gain parameters it reports, parameter
// changes without audio, latency changes and the restart they ask for, timing kept by the
// reported latency, processing on an audio thread of its own, and values carried by state.

#include "bundle_fixture.h"

#include "main_loop.h"
#include "offline_render.h"

#include "sdk/vst3/imessage.h"
#include "sdk/vst3/iplugview.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace std::chrono_literals;
using qztest::BundleTest;

// Ids are used with normalized values from 0 to 1. Lookahead runs up to 5 ms, so 0.3 stands for
// 1.5 ms and 0.5 for 2.5 ms.
constexpr ParamID kLookahead = 105;
constexpr ParamID kMix = 107;
constexpr ParamID kAttack = 100;
constexpr ParamID kReadOnly[3] = {900, 901, 902};

// Takes over the instance and hands it back only when it is set up and activated, in that order. A
// null instance or a failed step gives null, and a failed instance is destroyed here, so callers
// check the result before using it.
std::unique_ptr<qzhost::PluginInstance> running(std::unique_ptr<qzhost::PluginInstance> instance,
                                                int32 channels = 2)
{
    if (!instance || !instance->setup(48000.0, 512, channels) || !instance->activate())
        return nullptr;
    return instance;
}

// Opens the editor, as a host does; while the controller offers no view yet, the host tells the
// processor itself, with the message the controller sends when its view is made.
IPtr<IPlugView> openEditor(qzhost::PluginInstance& instance)
{
    // Read before the view is made, so that the check below counts just the message that making it
    // sends.
    const int sentBefore = instance.controllerProxy().messagesPassed();
    IPtr<IPlugView> view = owned(instance.controller()->createView(ViewType::kEditor));
    if (view) {
        EXPECT_EQ(instance.controllerProxy().messagesPassed(), sentBefore + 1);
        return view;
    }
    // The host creates the message and owned() takes over the reference that comes with it. The
    // message goes straight to the component's connection point, past the controller's proxy. The
    // view returned is then null, so callers may release it but not call it.
    void* obj = nullptr;
    instance.host().createInstance(const_cast<char*>(IMessage::iid.data()), const_cast<char*>(IMessage::iid.data()),
                                   &obj);
    auto message = owned(static_cast<IMessage*>(obj));
    message->setMessageID("VarnossQZ.EditorOpen");
    message->getAttributes()->setInt("open", 1);
    auto processorPoint = queryInterfaceOf<IConnectionPoint>(instance.component());
    EXPECT_EQ(processorPoint->notify(message.get()), kResultOk);
    return view;
}

TEST_F(BundleTest, EveryBlockReportsTheThreeGainsAtOffsetZero)
{
    auto instance = running(makeInstance());
    ASSERT_TRUE(instance);
    qzhost::AudioBuffers buffers(2, 512);
    ASSERT_EQ(instance->process(buffers, 512), kResultOk);
    // Silence: no gain change and no clipping.
    const double neutral[3] = {0.5, 0.5, 0.0};
    for (int k = 0; k < 3; ++k) {
        const auto points = instance->outputChanges().points(kReadOnly[k]);
        ASSERT_EQ(points.size(), 1u) << kReadOnly[k];
        EXPECT_EQ(points[0].offset, 0);
        EXPECT_DOUBLE_EQ(points[0].value, neutral[k]);
    }
}

TEST_F(BundleTest, ChangesWithoutAudioReachTheProcessorButReportNothing)
{
    auto instance = running(makeInstance());
    ASSERT_TRUE(instance);
    // The starting latency is measured, not assumed, so the test pins only what the lookahead
    // adds.
    const uint32 before = instance->latency();
    // The change is only queued here; the flush below carries it to the processor without any
    // samples.
    instance->inputChanges().add(kLookahead, 1.0);
    ASSERT_EQ(instance->flush(), kResultOk);
    EXPECT_EQ(instance->outputChanges().getParameterCount(), 0);
    // 5 ms of lookahead at 48 kHz.
    EXPECT_EQ(instance->latency(), before + 240);
    // The tail follows the latency: with 4 samples at the start, the latency becomes 244 and the
    // tail 308.
    EXPECT_EQ(instance->tail(), instance->latency() + 64);
}

TEST_F(BundleTest, LatencyChangeAsksTheHostForOneRestart)
{
    auto instance = running(makeInstance());
    ASSERT_TRUE(instance);
    qzhost::ComponentHandler& handler = instance->handler();
    // Forget restarts recorded during setup, because the test counts those that follow the two
    // edits below.
    handler.clear();
    ASSERT_EQ(instance->controller()->setParamNormalized(kMix, 0.3), kResultOk);
    ASSERT_EQ(instance->controller()->setParamNormalized(kLookahead, 0.5), kResultOk);
    // The controller's timer runs from the main loop, so the test has to pump while it waits. It
    // gives up after 3 seconds.
    ASSERT_TRUE(instance->pumpUntil([&] { return !handler.restarts().empty(); }, 3000ms))
        << "no restart arrived: the controller's timer never ran";
    // Pump on after the first restart: a second one would arrive in this time and break the count
    // of one.
    instance->pumpFor(100ms);
    ASSERT_EQ(handler.restarts().size(), 1u);
    EXPECT_EQ(handler.restarts()[0], kLatencyChanged);
    EXPECT_EQ(handler.offThreadCalls(), 0);
    // The host answers as hosts do: deactivate, activate, ask again.
    instance->inputChanges().add(kLookahead, 0.5);
    // The edits above were made on the controller alone. The processor gets the same lookahead
    // here, before the restart, so that the latency asked for afterwards includes it.
    instance->flush();
    ASSERT_TRUE(instance->restart());
    // Half of 5 ms is 2.5 ms, which is 120 samples at 48 kHz, on top of the 4 that remain without
    // lookahead.
    EXPECT_EQ(instance->latency(), 4u + 120u);
    // The restart timer is gone once it has fired, and nothing is left behind at teardown.
    instance.reset();
    EXPECT_EQ(qzhost::platformTimerCount(), 0);
}

// The delay of `output` against `input` where they match best, within +-range samples.
int bestLag(const std::vector<float>& input, const std::vector<float>& output, int range)
{
    // A positive result means the output comes late. Only a strictly better score replaces the
    // best one, so a silent output, which scores 0 at every lag, gives -range and not a false 0.
    int best = 0;
    double bestScore = -1e300;
    for (int lag = -range; lag <= range; ++lag) {
        double score = 0;
        // Leaving out range samples at both ends keeps i + lag inside the output, which must be as
        // long as the input. For 12000 samples and a range of 64, i runs from 64 to 11935.
        for (size_t i = size_t(range); i + size_t(range) < input.size(); ++i)
            score += double(input[i]) * output[size_t(int(i) + lag)];
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

TEST_F(BundleTest, ReportedLatencyIsTheRealDelay)
{
    // Bursts of noise at -20 dBFS with silence between them.
    std::vector<float> signal(12000, 0.0f);
    // A fixed seed and wrapping unsigned arithmetic give the same noise on each run. Noise
    // resembles itself only at lag 0, which makes the best match sharp.
    uint32_t noise = 1;
    for (size_t i = 0; i < signal.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        // Odd stretches of 2000 samples carry noise: 2000 to 3999, 6000 to 7999 and 10000 to
        // 11999. Dividing by 2^31 brings the integer into -1 to 1 before it is scaled to 0.1.
        if ((i / 2000) % 2 == 1)
            signal[i] = 0.1f * float(int32_t(noise)) / 2147483648.0f;
    }
    struct Case {
        const char* what;
        std::vector<std::pair<ParamID, ParamValue>> parameters;
    };
    const Case cases[] = {
        // Minimum-phase crossovers add no latency but do shift the waveform, so they are not here.
        {"defaults", {}},
        {"lookahead 5 ms", {{kLookahead, 1.0}}},
        {"lookahead 1.5 ms", {{kLookahead, 0.3}}},
        {"multiband, linear phase", {{1000, 1.0}, {1002, 1.0}}},
        {"spectral, fast", {{1100, 1.0}, {1104, 0.0}}},
        {"spectral, normal", {{1100, 1.0}}},
        {"spectral, high", {{1100, 1.0}, {1104, 1.0}}},
        {"multiband and spectral with lookahead", {{1000, 1.0}, {1002, 1.0}, {1100, 1.0}, {kLookahead, 1.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qzhost::RenderRequest request;
        request.parameters = c.parameters;
        qzhost::RenderResult result;
        std::string error;
        ASSERT_TRUE(qzhost::renderOffline(*module, {signal, signal}, request, result, error)) << error;
        // The render lines its output up by the reported latency, so a report that is wrong by n
        // samples shows up here as a lag of n, up to 64 either way.
        EXPECT_EQ(bestLag(signal, result.output[0], 64), 0) << "latency " << result.latency;
        EXPECT_EQ(bestLag(signal, result.output[1], 64), 0);
    }
}

TEST_F(BundleTest, AudioThreadProcessingKeepsMessagesOnTheMainThread)
{
    auto instance = running(makeInstance());
    ASSERT_TRUE(instance);
    IPtr<IPlugView> view = openEditor(*instance);
    std::atomic<bool> done{false};
    // The thread uses the instance and the flag by reference, so it must be joined before either
    // goes away.
    std::thread audio([&] {
        qzhost::AudioBuffers buffers(2, 512);
        for (int block = 0; block < 60; ++block) {
            for (int32 i = 0; i < 512; ++i)
                buffers.in(0)[i] = buffers.in(1)[i] = (i % 128 == 0) ? 0.8f : 0.0f;
            instance->process(buffers, 512);
            std::this_thread::sleep_for(1ms);
        }
        done = true;
    });
    // The wait is not asserted: leaving the test before the join would destroy a running
    // std::thread and end the whole program.
    instance->pumpUntil([&] { return done.load(); }, 10000ms);
    audio.join();
    // Let the main loop handle what the last blocks left waiting before the counters are read.
    instance->pumpFor(20ms);
    EXPECT_EQ(instance->componentProxy().messagesDropped(), 0);
    EXPECT_EQ(instance->controllerProxy().messagesDropped(), 0);
    EXPECT_EQ(instance->handler().offThreadCalls(), 0);
    EXPECT_EQ(instance->host().dataExchange().stats().callsOutsideProcess, 0);
    view.reset();
}

TEST_F(BundleTest, OpenEditorBringsMeterBlocksOnBothExchangePaths)
{
    for (const bool hostExchange : {true, false}) {
        SCOPED_TRACE(hostExchange ? "host data exchange" : "message fallback");
        auto instance = running(makeInstance(qzhost::HostOptions{hostExchange}));
        ASSERT_TRUE(instance);
        IPtr<IPlugView> view = openEditor(*instance);
        // Taken after the editor is opened, so the opening itself does not count as meter traffic.
        const int before = instance->componentProxy().messagesPassed();
        qzhost::AudioBuffers buffers(2, 512);
        for (int block = 0; block < 40; ++block) {
            for (int32 i = 0; i < 512; ++i)
                buffers.in(0)[i] = buffers.in(1)[i] = (i % 256 == 0) ? 0.5f : 0.0f;
            ASSERT_EQ(instance->process(buffers, 512), kResultOk);
            // Meter data is delivered while the main loop runs, so each block is followed by a
            // short pump.
            instance->pumpFor(2ms);
        }
        const auto stats = instance->host().dataExchange().stats();
        if (hostExchange) {
            EXPECT_EQ(stats.queuesOpened, 1);
            EXPECT_EQ(stats.lastBlockSize, 2272u);
            EXPECT_EQ(stats.lastNumBlocks, 8u);
            EXPECT_EQ(stats.lastAlignment, 32u);
            // A lower bound, not an exact count: at least 20 deliveries for the 40 blocks
            // processed, and at least 15 messages on the other path.
            EXPECT_GE(stats.blocksDelivered, 20);
            EXPECT_EQ(stats.callsOutsideProcess, 0);
        } else {
            EXPECT_EQ(stats.queuesOpened, 0);
            EXPECT_GE(instance->componentProxy().messagesPassed() - before, 15);
        }
        // The view is released first, then processing stops, which must close the exchange queue,
        // and only then does the instance go. Each pass has to end without timers, or it would
        // disturb the next.
        view.reset();
        instance->deactivate();
        EXPECT_EQ(instance->host().dataExchange().openQueues(), 0);
        instance.reset();
        EXPECT_EQ(qzhost::platformTimerCount(), 0);
    }
}

TEST_F(BundleTest, StateCarriesProcessedValuesToTheNewController)
{
    // Declared outside the inner block because the state must outlive the first instance, which is
    // destroyed before the second is made.
    qzhost::PluginInstance::State saved;
    {
        auto instance = running(makeInstance());
        ASSERT_TRUE(instance);
        instance->setParameter(kAttack, 0.8);
        instance->setParameter(kMix, 0.3);
        qzhost::AudioBuffers buffers(2, 512);
        // One processed block takes the two values to the processor before the state is saved.
        ASSERT_EQ(instance->process(buffers, 512), kResultOk);
        ASSERT_TRUE(instance->saveState(saved));
    }
    auto restored = makeInstance();
    ASSERT_TRUE(restored);
    ASSERT_TRUE(restored->restoreState(saved));
    EXPECT_NEAR(restored->controller()->getParamNormalized(kAttack), 0.8, 1e-6);
    EXPECT_NEAR(restored->controller()->getParamNormalized(kMix), 0.3, 1e-6);
    // Lookahead was not touched, so it must come back at 0 and not pick up a neighbour's value.
    EXPECT_NEAR(restored->controller()->getParamNormalized(kLookahead), 0.0, 1e-9);
}

} // namespace
