/*
 * Stands in for a host around one processor and one controller, so tests can drive both without
 * loading the bundle. The constructor initializes the two, joins them through connection proxies
 * and copies the processor's state to the controller; start must then succeed before blocks are
 * processed. Audio goes through process, while messages and data exchange blocks reach the
 * controller when pump or pumpFor is called. The destructor undoes the setup, deactivating first.
 */
#include "plugin_pair.h"

#include "main_loop.h"
#include "memory_stream.h"

#include "sdk/vst3/timer.h"

#include <gtest/gtest.h>

#include <thread>

namespace qztest {

using namespace Steinberg;
using namespace Steinberg::Vst;

PluginPair::PluginPair(bool offerDataExchange)
{
    // The module's timers run on the host's run loop (Linux) as a factory host context gives it.
    acceptTimerHostContext(qzhost::platformRunLoop());

    host = owned(new qzhost::HostApplication(offerDataExchange));
    handler = owned(new qzhost::ComponentHandler);
    inputChanges = owned(new qzhost::ParameterChanges);
    outputChanges = owned(new qzhost::ParameterChanges);
    FUnknown* context = static_cast<IHostApplication*>(host.get());

    processor = owned(new VarnossQZ::VarnossQZProcessor);
    controller = owned(new VarnossQZ::VarnossQZController);
    // These checks are EXPECT because gtest's ASSERT macros return from the function, which a
    // constructor does not allow.
    EXPECT_EQ(processor->initialize(context), kResultOk);
    EXPECT_EQ(controller->initialize(context), kResultOk);

    IConnectionPoint* processorPoint = processor.get();
    IConnectionPoint* controllerPoint = controller.get();
    processorProxy = owned(new qzhost::ConnectionProxy(processorPoint));
    controllerProxy = owned(new qzhost::ConnectionProxy(controllerPoint));
    EXPECT_EQ(processorProxy->connect(controllerPoint), kResultOk);
    EXPECT_EQ(controllerProxy->connect(processorPoint), kResultOk);
    host->dataExchange().setReceiver(static_cast<IDataExchangeReceiver*>(controller.get()));

    auto stream = owned(new qzhost::MemoryStream);
    EXPECT_EQ(processor->getState(stream), kResultOk);
    // Writing left the stream at its end, so it has to go back to the start before the controller
    // reads it.
    stream->rewind();
    EXPECT_EQ(controller->setComponentState(stream), kResultOk);
    controller->setComponentHandler(handler);
}

PluginPair::~PluginPair()
{
    // The processor is deactivated while its connections still exist. Proxies and receiver are
    // detached next, so that nothing is delivered to a terminated controller.
    stop();
    processorProxy->disconnectSource();
    controllerProxy->disconnectSource();
    host->dataExchange().setReceiver(nullptr);
    controller->terminate();
    processor->terminate();
    acceptTimerHostContext(nullptr);
}

void PluginPair::start(double sampleRate, int channels)
{
    SpeakerArrangement arrangement = channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
    SpeakerArrangement in = arrangement;
    SpeakerArrangement out = arrangement;
    ASSERT_EQ(processor->setBusArrangements(&in, 1, &out, 1), kResultTrue);
    // Sets 4096 as the largest block, so process must not be given more samples than that.
    ProcessSetup setup{kRealtime, kSample32, 4096, sampleRate};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(processor->setActive(true), kResultOk);
    // Reached only if the calls above succeeded, since a failed ASSERT leaves the function. stop
    // then has nothing to undo.
    active = true;
}

void PluginPair::stop()
{
    if (!active)
        return;
    processor->setActive(false);
    active = false;
}

void PluginPair::process(std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out,
                         ProcessContext* context)
{
    // The buses point into these two vectors, so they have to live until the processor returns.
    std::vector<float*> inPointers;
    std::vector<float*> outPointers;
    for (auto& channel : in)
        inPointers.push_back(channel.data());
    for (auto& channel : out)
        outPointers.push_back(channel.data());
    AudioBusBuffers inBus;
    inBus.numChannels = int32(in.size());
    inBus.channelBuffers32 = inPointers.data();
    AudioBusBuffers outBus;
    outBus.numChannels = int32(out.size());
    outBus.channelBuffers32 = outPointers.data();
    ProcessData data;
    // The length comes from the first input channel; the other channels, outputs included, must be
    // at least as long.
    data.numSamples = in.empty() ? 0 : int32(in[0].size());
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = inputChanges.get();
    // Output changes are cleared before the call so that a test can read them after it. Input
    // changes are cleared after the call, so a queued edit is applied once.
    outputChanges->clear();
    data.outputParameterChanges = outputChanges.get();
    data.processContext = context;
    host->dataExchange().setInProcess(true);
    processor->process(data);
    host->dataExchange().setInProcess(false);
    inputChanges->clear();
}

void PluginPair::pump()
{
    qzhost::pumpPlatform();
    host->dataExchange().deliver();
}

void PluginPair::pumpFor(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    // The loop body comes before the time check, so even a duration of zero pumps once.
    do {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < end);
}

} // namespace qztest
