// The audio processor as the host drives it: parameter queues into the store, the buses and
// their odd shapes, the read-only gains, latency, state, messages and the meter stream.

#include "allocation_counter.h"
#include "audio_block.h"

#include "core/controller_messages.h"
#include "core/processor.h"
#include "core/state_format.h"

#include "host_application.h"
#include "memory_stream.h"
#include "messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace VarnossQZ;
using qztest::AudioBlock;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The controller's side of the data exchange: keeps every meter block that arrives.
class RecordingReceiver : public qzhost::HostObject<IDataExchangeReceiver> {
public:
    // The announced size is kept so that a test can compare it with kMeterBlockSize once
    // activation has opened the queue.
    void PLUGIN_API queueOpened(DataExchangeUserContextID, uint32 blockSize, TBool&) override { openedSize = blockSize; }
    void PLUGIN_API queueClosed(DataExchangeUserContextID) override {}
    void PLUGIN_API onDataExchangeBlocksReceived(DataExchangeUserContextID, uint32 numBlocks, DataExchangeBlock* blocks,
                                                 TBool) override
    {
        for (uint32 i = 0; i < numBlocks; ++i) {
            MeterBlock record;
            // A block arrives as untyped memory, so its bytes are copied into a real MeterBlock.
            // The record then stays readable after the call has returned.
            std::memcpy(&record, blocks[i].data, sizeof record);
            records.push_back(record);
        }
    }

    uint32 openedSize = 0;
    std::vector<MeterBlock> records;
};

// The peer a host would connect; it only counts what it is told.
class MessageSink : public qzhost::HostObject<IConnectionPoint> {
public:
    tresult PLUGIN_API connect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API notify(IMessage*) override
    {
        ++messages;
        return kResultOk;
    }
    int messages = 0;
};

// Builds a message for notify(). A null id or a null attribute is left out altogether, which lets
// tests send messages with no id or without the value that the processor looks for.
IPtr<IMessage> intMessage(const char* id, const char* attribute, int64 value)
{
    auto message = owned(new qzhost::Message);
    if (id)
        message->setMessageID(id);
    if (attribute)
        message->getAttributes()->setInt(attribute, value);
    // The returned pointer takes a reference of its own, so the message outlives the local owner
    // that is released on return.
    return IPtr<IMessage>(message.get());
}

// A stream that claims to have delivered more than it was asked for.
class BoastfulStream : public qzhost::MemoryStream {
public:
    using MemoryStream::MemoryStream;
    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const tresult result = MemoryStream::read(buffer, numBytes, numBytesRead);
        // Only a short read is overstated. If 4096 bytes are asked for and 500 arrive, 16384 are
        // reported. A full read and a read at the end of the stream keep their true counts, so a
        // loop that reads until zero still ends.
        if (numBytesRead && *numBytesRead > 0 && *numBytesRead < numBytes)
            *numBytesRead = numBytes * 4;
        return result;
    }
};

// Gives each test an initialized and connected processor that is not yet active, with a recording
// receiver behind the host's data exchange. Tests that need audio call start() first; those about
// state, messages or buses work on the inactive processor. The processor is declared last among
// the members, so it is released before the host and the objects it was connected to.
class ProcessorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = owned(new qzhost::HostApplication(true));
        // The receiver is in place before any activation, because activation opens the meter queue
        // and the receiver has to see that.
        host->dataExchange().setReceiver(receiver.get());
        processor = owned(new VarnossQZProcessor);
        ASSERT_EQ(processor->initialize(context()), kResultOk);
        ASSERT_EQ(processor->connect(peer.get()), kResultOk);
    }
    void TearDown() override
    {
        // Tear-down undoes the set-up in reverse: deactivate, disconnect, terminate. It runs even
        // when an assertion in SetUp failed.
        processor->setActive(false);
        processor->disconnect(peer.get());
        processor->terminate();
        // The host's exchange lets go of the receiver here, since the receiver member is destroyed
        // before the host member.
        host->dataExchange().setReceiver(nullptr);
    }

    // The step through IHostApplication settles which base of the host object the FUnknown pointer
    // is taken from.
    FUnknown* context() { return static_cast<IHostApplication*>(host.get()); }

    // Follows the order a host keeps: arrangements, then set-up, then activation. Input and output
    // always get the same arrangement, as the processor refuses mixed pairs. A failed assertion
    // leaves only this helper, not the test that called it.
    void start(double rate = 48000.0, SpeakerArrangement arrangement = SpeakerArr::kStereo)
    {
        SpeakerArrangement in = arrangement;
        SpeakerArrangement out = arrangement;
        ASSERT_EQ(processor->setBusArrangements(&in, 1, &out, 1), kResultTrue);
        ProcessSetup setup{kRealtime, kSample32, 4096, rate};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(processor->setActive(true), kResultOk);
    }

    // Runs one block with the host's data exchange marked as being inside process. The mark is
    // cleared again before returning, so a later deliver() happens outside the audio call, as it
    // would on the main thread.
    tresult run(AudioBlock& block)
    {
        host->dataExchange().setInProcess(true);
        const tresult result = block.run(*processor);
        host->dataExchange().setInProcess(false);
        return result;
    }

    // For messages the processor accepts: any answer other than kResultOk fails the test. Messages
    // that should be refused go to notify() directly.
    void tell(const char* id, const char* attribute, int64 value)
    {
        ASSERT_EQ(processor->notify(intMessage(id, attribute, value)), kResultOk);
    }

    // Returns the saved state as bytes, so that two processors can be compared by their whole
    // state. EXPECT is used because the ASSERT macros need a function that returns void.
    Bytes state(VarnossQZProcessor& p)
    {
        auto stream = owned(new qzhost::MemoryStream);
        EXPECT_EQ(p.getState(stream), kResultOk);
        return Bytes(stream->bytes().begin(), stream->bytes().end());
    }

    IPtr<qzhost::HostApplication> host;
    IPtr<RecordingReceiver> receiver = owned(new RecordingReceiver);
    IPtr<MessageSink> peer = owned(new MessageSink);
    IPtr<VarnossQZProcessor> processor;
};

// Finds the sample with the largest magnitude, whatever its sign. The comparison is strict, so the
// earliest of equal peaks wins, and a silent or empty channel gives 0. With an impulse as input,
// the result minus the impulse's position is the delay.
int peakIndex(const std::vector<float>& samples)
{
    int best = 0;
    for (int i = 1; i < int(samples.size()); ++i)
        if (std::fabs(samples[size_t(i)]) > std::fabs(samples[size_t(best)]))
            best = i;
    return best;
}

} // namespace

// ---- parameters -----------------------------------------------------------------------------

TEST_F(ProcessorTest, AFlushCarriesItsChangesIntoTheEngine)
{
    start();
    AudioBlock flush(2, 2, 0);
    // No samples and no buses at all: the parameter queue is the only thing this call carries.
    flush.data.numInputs = flush.data.numOutputs = 0;
    flush.data.inputs = flush.data.outputs = nullptr;
    flush.inputChanges->add(kLookahead, 1.0);
    ASSERT_EQ(run(flush), kResultOk);
    EXPECT_FLOAT_EQ(processor->getParamFloat(kLookahead), 1.0f);
    // With nothing processed there are no gains to report, so the output queues stay empty.
    EXPECT_EQ(flush.outputChanges->getParameterCount(), 0);

    // The next block is delayed by the full lookahead (5 ms) plus the clipper's four samples.
    AudioBlock block(2, 2, 512);
    // A single impulse at sample 10 makes the delay visible. Its peak is expected at sample 254,
    // well inside the 512 samples of the block.
    block.in[0][10] = block.in[1][10] = 0.25f;
    ASSERT_EQ(run(block), kResultOk);
    EXPECT_EQ(peakIndex(block.out[0]), 10 + 240 + 4);
    EXPECT_EQ(peakIndex(block.out[1]), 10 + 240 + 4);
}

// Both points belong to the same parameter. Afterwards the store holds 0.9, the value at offset
// 300, and not the 0.2 from the start of the block.
TEST_F(ProcessorTest, TheLastPointOfAQueueHoldsForTheWholeBlock)
{
    start();
    AudioBlock block(2, 2, 512);
    block.inputChanges->add(kMix, 0.2, 0);
    block.inputChanges->add(kMix, 0.9, 300);
    ASSERT_EQ(run(block), kResultOk);
    EXPECT_FLOAT_EQ(processor->getParamFloat(kMix), 0.9f);
}

TEST_F(ProcessorTest, StoresOnlyFiniteValuesOfItsOwnIdsAndClamps)
{
    struct Case {
        uint32 id;
        double value;
        bool stored;
        float expected;
    };
    // The first two ids cannot be set: one is a read-only gain, and 2004 lies in the gap after the
    // first band's four parameters. NaN and infinity are refused and leave the default, while
    // finite values out of range are clamped and count as stored. For kMix 1.5 the default is also
    // 1.0, so only the return value tells clamping from refusal there.
    const Case cases[] = {
        {kAttackGain, 0.7, false, 0.0f}, {2004, 0.7, false, 0.0f},   {kMix, kNaN, false, 1.0f},
        {kMix, kInf, false, 1.0f},       {kMix, 1.5, true, 1.0f},     {kMix, -0.5, true, 0.0f},
        {kAttack, 0.25, true, 0.25f},    {bandParamId(3, 3), 0.75, true, 0.75f},
    };
    for (const Case& c : cases) {
        // A new processor for each case, so that a refused value is compared with the default and
        // not with what an earlier case stored.
        VarnossQZProcessor fresh;
        EXPECT_EQ(fresh.setParam(c.id, c.value), c.stored) << c.id << " " << c.value;
        EXPECT_FLOAT_EQ(fresh.getParamFloat(c.id), c.expected) << c.id << " " << c.value;
    }

    // The same rules through the host's queues, where no return value tells the outcome. One bad
    // value must not stop the rest: kSustain moves from its default 0.5 to the clamped 1.0
    // although kMix carried NaN just before it.
    start();
    AudioBlock block(2, 2, 64);
    block.inputChanges->add(kAttackGain, 0.9);
    block.inputChanges->add(kMix, kNaN);
    block.inputChanges->add(kSustain, 1.5);
    ASSERT_EQ(run(block), kResultOk);
    EXPECT_FLOAT_EQ(processor->getParamFloat(kMix), 1.0f);
    EXPECT_FLOAT_EQ(processor->getParamFloat(kSustain), 1.0f);
    EXPECT_EQ(processor->getParam(kAttackGain), 0.0);
}

TEST_F(ProcessorTest, StartsAtTheParameterDefaults)
{
    VarnossQZProcessor fresh;
    forEachParamId([&](ParamId id) {
        // The default is narrowed to float before comparing, as getParamFloat() returns a float.
        EXPECT_FLOAT_EQ(fresh.getParamFloat(id), static_cast<float>(defaultNormalized(id))) << id;
    });
}

// ---- buses and audio ------------------------------------------------------------------------

TEST_F(ProcessorTest, AcceptsOneMonoOrStereoPairAnd32BitSamplesOnly)
{
    using namespace SpeakerArr;
    struct Case {
        std::vector<SpeakerArrangement> in;
        std::vector<SpeakerArrangement> out;
        tresult expected;
    };
    // Only one bus each way with matching mono or stereo passes. The refused cases are mixed
    // widths, a second input bus, no input bus, three speakers (0x7 has three bits set) and an
    // arrangement with no speakers.
    const Case cases[] = {
        {{kMono}, {kMono}, kResultTrue},           {{kStereo}, {kStereo}, kResultTrue},
        {{kMono}, {kStereo}, kResultFalse},        {{kStereo}, {kMono}, kResultFalse},
        {{kStereo, kStereo}, {kStereo}, kResultFalse}, {{}, {kStereo}, kResultFalse},
        {{0x7}, {0x7}, kResultFalse},              {{kEmpty}, {kEmpty}, kResultFalse},
    };
    for (const Case& c : cases) {
        // The call takes pointers to non-const arrangements, so each case is copied out of the
        // const table first.
        auto in = c.in;
        auto out = c.out;
        EXPECT_EQ(processor->setBusArrangements(in.data(), int32(in.size()), out.data(), int32(out.size())),
                  c.expected);
    }
    SpeakerArrangement mono = kMono;
    // After all the refusals a valid request must still take effect, and the output bus must then
    // report mono.
    ASSERT_EQ(processor->setBusArrangements(&mono, 1, &mono, 1), kResultTrue);
    SpeakerArrangement now = 0;
    ASSERT_EQ(processor->getBusArrangement(Vst::kOutput, 0, now), kResultTrue);
    EXPECT_EQ(now, kMono);

    EXPECT_EQ(processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(processor->canProcessSampleSize(kSample64), kResultFalse);
    ProcessSetup setup{kRealtime, kSample64, 512, 48000.0};
    // A host may skip the sample-size query, so the set-up call has to refuse 64-bit samples by
    // itself.
    EXPECT_EQ(processor->setupProcessing(setup), kResultFalse);
}

TEST_F(ProcessorTest, HasOneStereoMainBusEachWay)
{
    // Checked without start(), so this is the layout a host sees before it has negotiated
    // anything.
    ASSERT_EQ(processor->getBusCount(kAudio, Vst::kInput), 1);
    ASSERT_EQ(processor->getBusCount(kAudio, Vst::kOutput), 1);
    for (BusDirection direction : {Vst::kInput, Vst::kOutput}) {
        BusInfo info;
        ASSERT_EQ(processor->getBusInfo(kAudio, direction, 0, info), kResultTrue);
        EXPECT_EQ(info.channelCount, 2);
        EXPECT_EQ(info.busType, kMain);
        EXPECT_EQ(info.flags, uint32(BusInfo::kDefaultActive));
        // The name is a fixed UTF-16 array. Wrapping it in a string compares the characters and
        // not the addresses.
        EXPECT_EQ(std::u16string(info.name), direction == Vst::kInput ? u"Main In" : u"Main Out");
    }
    EXPECT_EQ(processor->getBusCount(kEvent, Vst::kInput), 0);
    TUID id = {};
    ASSERT_EQ(processor->getControllerClassId(id), kResultTrue);
}

TEST_F(ProcessorTest, EveryOutputChannelItDoesNotFillIsSilentOrACopy)
{
    start();
    {
        // Mono in, stereo out: the second output channel must not keep what the host left there.
        AudioBlock block(1, 2, 128, 0.1f);
        ASSERT_EQ(run(block), kResultOk);
        for (float v : block.out[1])
            ASSERT_EQ(v, 0.0f);
    }
    {
        // No input bus at all.
        AudioBlock block(-1, 2, 128);
        ASSERT_EQ(run(block), kResultOk);
        for (const auto& channel : block.out)
            for (float v : channel)
                ASSERT_EQ(v, 0.0f);
        // One bit per channel: 3 marks both output channels as silent.
        EXPECT_EQ(block.outBus.silenceFlags, 3u);
    }
    {
        // An input bus without channels.
        AudioBlock block(2, 2, 128, 0.1f);
        // The bus still claims two channels but has no buffer array, so the channel count alone
        // must not lead to a read.
        block.inBus.channelBuffers32 = nullptr;
        ASSERT_EQ(run(block), kResultOk);
        for (const auto& channel : block.out)
            for (float v : channel)
                ASSERT_EQ(v, 0.0f);
    }
    {
        // A third channel passes through unchanged; a fourth without input is silent.
        AudioBlock block(3, 4, 128, 0.1f);
        ASSERT_EQ(run(block), kResultOk);
        for (int i = 0; i < 128; ++i) {
            ASSERT_EQ(block.out[2][size_t(i)], 0.1f);
            ASSERT_EQ(block.out[3][size_t(i)], 0.0f);
        }
        // No flag is set although the fourth channel holds only zeros: the flags are not claimed
        // for a block that carried audio.
        EXPECT_EQ(block.outBus.silenceFlags, 0u);
    }
    {
        // Missing second output buffer: nothing is processed, everything there is silent.
        AudioBlock block(2, 2, 128, 0.1f);
        block.outPointers[1] = nullptr;
        ASSERT_EQ(run(block), kResultOk);
        for (float v : block.out[0])
            ASSERT_EQ(v, 0.0f);
    }
}

TEST_F(ProcessorTest, AnAllocationFailureInSetUpAnswersAnErrorAndLeavesSilence)
{
    // The first set-up at 48 kHz succeeds, so the failures that follow hit a processor that was
    // already working. It must not go on with its old preparation.
    start();
    processor->setActive(false);
    // Fail the preparation at every point it allocates, until it gets through.
    int failures = 0;
    tresult result = kResultFalse;
    // Each round lets one more allocation through before the failures start, so the failure moves
    // step by step through the preparation. The limit of 5000 only ends the test if the set-up
    // never succeeds.
    for (int allowed = 0; allowed < 5000 && result != kResultOk; ++allowed) {
        ProcessSetup setup{kRealtime, kSample32, 4096, 192000.0};
        bool escaped = false;
        qztest::failAllocationsAfter(allowed);
        try {
            result = processor->setupProcessing(setup);
        } catch (...) {
            escaped = true;
        }
        // Failing must stop before the assertions below, because building their messages allocates
        // too. The catch above makes sure that this line is reached even when an exception gets
        // out.
        qztest::stopFailingAllocations();
        ASSERT_FALSE(escaped) << "after " << allowed << " allocations";
        ASSERT_TRUE(result == kResultOk || result == kOutOfMemory) << result;
        failures += result == kOutOfMemory;

        // Activation is expected to work even after a failed set-up. The processor then answers
        // kResultOk for each block and delivers silence, so the host gets neither an error in
        // process nor leftover samples.
        ASSERT_EQ(processor->setActive(true), kResultOk);
        AudioBlock block(2, 2, 512, 0.5f);
        ASSERT_EQ(run(block), kResultOk);
        for (const auto& channel : block.out) {
            for (float v : channel) {
                ASSERT_TRUE(std::isfinite(v));
                // Exact silence is required only after a failure. When the set-up went through,
                // finite samples are enough.
                if (result != kResultOk) {
                    ASSERT_EQ(v, 0.0f);
                }
            }
        }
        if (result != kResultOk) {
            EXPECT_EQ(block.outBus.silenceFlags, 3u);
        }
        // Back to inactive, as the next round calls setupProcessing() again.
        processor->setActive(false);
    }
    EXPECT_EQ(result, kResultOk);
    // Without this check the test would also pass if no allocation had ever been made to fail.
    EXPECT_GT(failures, 0);

    // Once prepared again the audio is back.
    ASSERT_EQ(processor->setActive(true), kResultOk);
    AudioBlock block(2, 2, 2048, 0.5f);
    ASSERT_EQ(run(block), kResultOk);
    // The last of 2048 samples is looked at, far behind the start-up delay, so a zero there could
    // not be put down to latency.
    EXPECT_NE(block.out[0][2047], 0.0f);
}

TEST_F(ProcessorTest, ABlockWithoutAnInputBusOnlySilencesItsOutput)
{
    start();
    // The editor is open so that meter blocks would be sent if these calls counted as audio. Their
    // 2048 samples would be enough for two.
    tell(kEditorOpenMessage, kEditorOpenAttribute, 1);
    for (int i = 0; i < 4; ++i) {
        AudioBlock block(-1, 2, 512);
        block.inputChanges->add(kMix, 0.25);
        ASSERT_EQ(run(block), kResultOk);
        for (const auto& channel : block.out)
            for (float v : channel)
                ASSERT_EQ(v, 0.0f);
        // Without an input the gains are not reported either.
        EXPECT_EQ(block.outputChanges->getParameterCount(), 0);
    }
    // The parameter changes still count: a block without audio must not lose the host's
    // automation.
    EXPECT_FLOAT_EQ(processor->getParamFloat(kMix), 0.25f);
    host->dataExchange().deliver();
    EXPECT_TRUE(receiver->records.empty());

    // The meter cadence starts with the first block that has audio to meter.
    AudioBlock block(2, 2, 512);
    run(block);
    // A meter block is due every 800 samples at 48 kHz. The first 512 samples send nothing and
    // 1024 send one block, so exactly one record shows that counting began at zero here.
    run(block);
    host->dataExchange().deliver();
    EXPECT_EQ(receiver->records.size(), 1u);
}

TEST_F(ProcessorTest, ProcessesInPlace)
{
    start();
    AudioBlock block(2, 2, 256);
    block.in[0][3] = 0.25f;
    block.outPointers = block.inPointers;
    // Assigning the vector may move its pointer array, so the bus is pointed at the array again.
    // Input and output now share the same sample buffers.
    block.outBus.channelBuffers32 = block.outPointers.data();
    ASSERT_EQ(run(block), kResultOk);
    // The output is found in the input buffers. The impulse at 3 comes out at 7 after the
    // clipper's four samples, which shows that no input was overwritten before it had been read.
    EXPECT_EQ(peakIndex(block.in[0]), 3 + 4);
}

// Attack and sustain stay at their default of zero, so the reported gains must be neutral. On a
// scale of -24 to 24 dB that is 0.5, while the clip reduction runs from 0 to 24 dB and rests at 0.
TEST_F(ProcessorTest, ReportsNeutralGainsAtOffsetZero)
{
    start();
    // The second round removes one input buffer. The three reports must still arrive, or the host
    // would keep showing the gains of an earlier block.
    for (bool buffersMissing : {false, true}) {
        AudioBlock block(2, 2, 256, 0.05f);
        if (buffersMissing)
            block.inPointers[0] = nullptr;
        ASSERT_EQ(run(block), kResultOk);
        const auto attack = block.outputChanges->points(kAttackGain);
        const auto sustain = block.outputChanges->points(kSustainGain);
        const auto clip = block.outputChanges->points(kClipReduction);
        ASSERT_EQ(attack.size(), 1u);
        ASSERT_EQ(sustain.size(), 1u);
        ASSERT_EQ(clip.size(), 1u);
        EXPECT_EQ(attack[0].offset, 0);
        EXPECT_DOUBLE_EQ(attack[0].value, 0.5);
        EXPECT_DOUBLE_EQ(sustain[0].value, 0.5);
        EXPECT_DOUBLE_EQ(clip[0].value, 0.0);
        EXPECT_EQ(block.outputChanges->getParameterCount(), 3);
    }
}

TEST_F(ProcessorTest, ReportsGainsTheEngineApplied)
{
    start();
    AudioBlock block(2, 2, 4800);
    // Full attack with the threshold in the middle of its range, which is -40 dB.
    block.inputChanges->add(kAttack, 1.0);
    block.inputChanges->add(kThreshold, 0.5);
    // Half the block is silence, then a square wave of amplitude 0.5 with a period of 40 samples
    // begins. That onset, at about -6 dB and far above the threshold, is what the attack gain
    // reacts to.
    for (int i = 2400; i < 4800; ++i)
        block.in[0][size_t(i)] = block.in[1][size_t(i)] = (i % 40 < 20 ? 0.5f : -0.5f);
    ASSERT_EQ(run(block), kResultOk);
    const auto attack = block.outputChanges->points(kAttackGain);
    ASSERT_EQ(attack.size(), 1u);
    // Above 0.5 means a boost, and 1.0 is the top of the scale. The block still carries a single
    // point, however the gain moved within it.
    EXPECT_GT(attack[0].value, 0.5);
    EXPECT_LE(attack[0].value, 1.0);
}

// ---- latency and rates ----------------------------------------------------------------------

TEST_F(ProcessorTest, LatencyFollowsTheParametersAtTheRate)
{
    ShaperEngine reference;
    struct Case {
        double rate;
        std::vector<std::pair<uint32, double>> values;
        uint32 expected;
    };
    // Four samples are always there. Full lookahead adds 5 ms, which is 240 samples at 48 kHz and
    // 480 at 96 kHz. Multiband adds delay only when its switch is on and the phase is linear: a
    // switch value of 0.4 lies below 0.5 and counts as off, and linear phase alone changes
    // nothing.
    const Case cases[] = {
        {48000, {}, 4},
        {48000, {{kLookahead, 1.0}}, 244},
        {96000, {{kLookahead, 1.0}}, 484},
        {48000, {{kMultiband, 1.0}}, 4},
        {48000, {{kMultiband, 1.0}, {kMbPhase, 1.0}}, 2559 + 4},
        {96000, {{kMultiband, 1.0}, {kMbPhase, 1.0}}, 5119 + 4},
        {48000, {{kMultiband, 0.4}, {kMbPhase, 1.0}}, 4},
        {48000, {{kMbPhase, 1.0}}, 4},
    };
    for (const Case& c : cases) {
        VarnossQZProcessor p;
        ProcessSetup setup{kRealtime, kSample32, 512, c.rate};
        ASSERT_EQ(p.setupProcessing(setup), kResultOk);
        // The values are set after the set-up and no block is processed, so the latency has to
        // follow the stored parameters directly.
        for (auto [id, value] : c.values)
            p.setParam(id, value);
        EXPECT_EQ(p.getLatencySamples(), c.expected) << c.rate << " " << c.values.size();
        // The tail is the latency plus a fixed 64 samples.
        EXPECT_EQ(p.getTailSamples(), c.expected + 64);
    }

    // The spectral section counts only where the engine can run it.
    reference.prepare(48000.0);
    for (double quality : {0.0, 0.5, 1.0}) {
        // This processor is never set up, so its answer is for the rate it starts with, expected
        // to be 48 kHz.
        VarnossQZProcessor p;
        p.setParam(kSpectral, 1.0);
        p.setParam(kSpectralQuality, quality);
        // Qualities 0, 0.5 and 1 pick the indices 0, 1 and 2 of three choices.
        const int index = choiceIndex(quality, 3);
        const int expected = 4 + (reference.spectralAvailable()
                                      ? ShaperEngine::configurationLatency(48000.0, false, 0, true, index)
                                      : 0);
        EXPECT_EQ(p.getLatencySamples(), uint32(expected)) << quality;
    }
}

TEST_F(ProcessorTest, UnusableAndAbsurdRatesCountAs48kHz)
{
    struct Case {
        double rate;
        double used;
        int64_t interval;
    };
    // The interval is the rate divided by 60, rounded down: 44100 gives 735 and 1000 gives 16.
    // Both limits are usable themselves, so 1000 and 1536000 are kept while 999 and 1536001 fall
    // back to 48000 with an interval of 800.
    const Case cases[] = {{0.0, 48000, 800},      {-44100.0, 48000, 800}, {kNaN, 48000, 800},
                          {kInf, 48000, 800},     {44100.0, 44100, 735},  {96000.0, 96000, 1600},
                          // Outside what any host runs at: no buffer is sized from such a rate.
                          {30.0, 48000, 800},     {0.01, 48000, 800},     {999.0, 48000, 800},
                          {1000.0, 1000, 16},     {1536000.0, 1536000, 25600},
                          {1536001.0, 48000, 800}, {1e8, 48000, 800},     {1e12, 48000, 800},
                          {1e300, 48000, 800}};
    for (const Case& c : cases) {
        VarnossQZProcessor p;
        ProcessSetup setup{kRealtime, kSample32, 512, c.rate};
        // A bad rate is replaced and not refused, so the set-up still succeeds.
        ASSERT_EQ(p.setupProcessing(setup), kResultOk);
        EXPECT_EQ(p.processingSampleRate(), c.used) << c.rate;
        EXPECT_EQ(p.meterBlockInterval(), c.interval) << c.rate;
        p.setParam(kLookahead, 1.0);
        // Every fallback must reach the latency too: 5 ms at 48 kHz plus four samples makes 244.
        if (c.used == 48000) {
            EXPECT_EQ(p.getLatencySamples(), 244u) << c.rate;
        }
    }
}

// ---- messages -------------------------------------------------------------------------------

TEST_F(ProcessorTest, KeepsEditorOpenAndMonitorModeFromItsMessages)
{
    EXPECT_FALSE(processor->isEditorOpen());
    struct Step {
        const char* id;
        const char* attribute;
        int64 value;
        bool open;
        int32 mode;
    };
    // The steps run in order on one processor, so each starts from what the last one left. Mode
    // values outside 0 to 2 become 0, and any non-zero editor value means open. Opening keeps the
    // mode, as the step from 2 with value 7 shows, while closing resets it to 0. A mode can also
    // be set while the editor is closed, and a missing attribute reads as 0.
    const Step steps[] = {
        {kMonitorMessage, kMonitorAttribute, 2, false, 2},  {kMonitorMessage, kMonitorAttribute, 3, false, 0},
        {kEditorOpenMessage, kEditorOpenAttribute, 1, true, 0}, {kMonitorMessage, kMonitorAttribute, 1, true, 1},
        {kMonitorMessage, kMonitorAttribute, -1, true, 0},  {kMonitorMessage, kMonitorAttribute, 2, true, 2},
        {kEditorOpenMessage, kEditorOpenAttribute, 7, true, 2}, {kEditorOpenMessage, kEditorOpenAttribute, 0, false, 0},
        {kMonitorMessage, kMonitorAttribute, 1, false, 1},  {kMonitorMessage, nullptr, 0, false, 0},
        {kEditorOpenMessage, nullptr, 0, false, 0},
    };
    for (const Step& s : steps) {
        tell(s.id, s.attribute, s.value);
        EXPECT_EQ(processor->isEditorOpen(), s.open) << s.id << " " << s.value;
        EXPECT_EQ(processor->monitorModeRequested(), s.mode) << s.id << " " << s.value;
    }
}

TEST_F(ProcessorTest, RefusesMessagesItCannotRead)
{
    EXPECT_EQ(processor->notify(nullptr), kInvalidArgument);
    EXPECT_EQ(processor->notify(intMessage(nullptr, "open", 1)), kResultFalse);
    EXPECT_EQ(processor->notify(intMessage("VarnossQZ.Other", "open", 1)), kResultFalse);
    // An id that merely starts like a known one is refused, so the whole string has to match.
    EXPECT_EQ(processor->notify(intMessage("VarnossQZ.EditorOpenX", "open", 1)), kResultFalse);
    EXPECT_FALSE(processor->isEditorOpen());
}

// ---- state ----------------------------------------------------------------------------------

TEST_F(ProcessorTest, StateRoundTripsByteForByte)
{
    const Bytes fresh = state(*processor);
    // The size is the same fixed number whatever values are stored.
    ASSERT_EQ(fresh.size(), kProcessorStateSize);

    processor->setParam(kAttack, 0.8);
    processor->setParam(kLookahead, 0.3);
    processor->setParam(kBypass, 1.0);
    processor->setParam(bandParamId(2, 1), 0.123);
    const Bytes saved = state(*processor);
    // Makes sure the changes reached the bytes, as two equal blobs would let the comparison below
    // pass without proving anything.
    EXPECT_NE(saved, fresh);

    VarnossQZProcessor other;
    auto stream = owned(new qzhost::MemoryStream(std::vector<char>(saved.begin(), saved.end())));
    ASSERT_EQ(other.setState(stream), kResultOk);
    EXPECT_EQ(state(other), saved);
    EXPECT_FLOAT_EQ(other.getParamFloat(kLookahead), 0.3f);
    // The latency depends on the lookahead, so the restored value has to reach it as well as the
    // store.
    EXPECT_EQ(other.getLatencySamples(), processor->getLatencySamples());
}

// The reader must limit the reported count to what it asked for. Trusting it would take bytes past
// the end of its buffer into the state.
TEST_F(ProcessorTest, StateFromAStreamThatOverstatesItsReads)
{
    processor->setParam(kMix, 0.25);
    const Bytes saved = state(*processor);
    VarnossQZProcessor other;
    auto stream = owned(new BoastfulStream(std::vector<char>(saved.begin(), saved.end())));
    ASSERT_EQ(other.setState(stream), kResultOk);
    EXPECT_EQ(state(other), saved);
}

TEST_F(ProcessorTest, RefusesForeignStateAndKeepsItsValues)
{
    processor->setParam(kMix, 0.25);
    Bytes foreign = state(*processor);
    foreign[0] = 'G'; // the controller's magic
    auto stream = owned(new qzhost::MemoryStream(std::vector<char>(foreign.begin(), foreign.end())));
    // The blob is refused as a whole. The stored 0.25 differs from the default 1.0, so a reset
    // would show as clearly as a wrong value.
    EXPECT_EQ(processor->setState(stream), kResultFalse);
    EXPECT_FLOAT_EQ(processor->getParamFloat(kMix), 0.25f);
    EXPECT_EQ(processor->setState(nullptr), kResultFalse);
    EXPECT_EQ(processor->getState(nullptr), kResultFalse);

    // The right magic without a parameter chunk: every value back to its default.
    const Bytes empty = encodeStateBlob(kProcessorMagic, 1, {});
    auto bare = owned(new qzhost::MemoryStream(std::vector<char>(empty.begin(), empty.end())));
    EXPECT_EQ(processor->setState(bare), kResultOk);
    EXPECT_FLOAT_EQ(processor->getParamFloat(kMix), 1.0f);
}

// ---- meter stream ---------------------------------------------------------------------------

TEST_F(ProcessorTest, SendsACadenceBlockPer60thOfASecondWhileTheEditorIsOpen)
{
    start();
    // The queue is opened during activation and not when the editor opens, so the size is known as
    // soon as start() returns.
    EXPECT_EQ(receiver->openedSize, uint32(kMeterBlockSize));
    AudioBlock block(2, 2, 512, 0.01f);
    for (int i = 0; i < 4; ++i)
        run(block);
    host->dataExchange().deliver();
    EXPECT_TRUE(receiver->records.empty()); // editor closed

    tell(kEditorOpenMessage, kEditorOpenAttribute, 1);
    // Seven blocks of 512 samples against an interval of 800: the totals 512, 1024, 1536, 2048,
    // 2560, 3072 and 3584 hold 0, 1, 1, 2, 3, 3 and 4 whole intervals. The 2048 samples played
    // with the editor closed do not count.
    const int expected[] = {0, 1, 1, 2, 3, 3, 4};
    for (int sent : expected) {
        run(block);
        host->dataExchange().deliver();
        EXPECT_EQ(int(receiver->records.size()), sent);
    }
    for (const MeterBlock& r : receiver->records) {
        EXPECT_EQ(r.version, kMeterBlockVersion);
        EXPECT_EQ(r.sampleRate, 48000.0f);
        // Four samples is the latency at the default settings.
        EXPECT_EQ(r.latencySamples, 4);
    }

    tell(kEditorOpenMessage, kEditorOpenAttribute, 0);
    for (int i = 0; i < 4; ++i)
        run(block);
    host->dataExchange().deliver();
    // Still the four records from before: closing the editor stops the stream.
    EXPECT_EQ(receiver->records.size(), 4u);
}

TEST_F(ProcessorTest, ABacklogOfSlicesLeavesInABurst)
{
    start();
    tell(kEditorOpenMessage, kEditorOpenAttribute, 1);
    AudioBlock block(2, 2, 4800, 0.01f); // 100 slices of 1 ms
    run(block);
    host->dataExchange().deliver();
    // All four blocks come from one process call. A block holds at most 32 slices, so 100 slices
    // split into 32, 32, 32 and 4, and none is left waiting for the next call.
    ASSERT_EQ(receiver->records.size(), 4u);
    EXPECT_EQ(receiver->records[0].sliceCount, 32);
    EXPECT_EQ(receiver->records[1].sliceCount, 32);
    EXPECT_EQ(receiver->records[2].sliceCount, 32);
    EXPECT_EQ(receiver->records[3].sliceCount, 4);
}

TEST_F(ProcessorTest, MarksBlocksWithTheTransportAndTheSettings)
{
    start();
    tell(kEditorOpenMessage, kEditorOpenAttribute, 1);
    ProcessContext context{};
    // At 48 kHz 800 samples are exactly one interval, so each run() sends one meter block and the
    // records line up with the transport states below.
    AudioBlock block(2, 2, 800, 0.01f);
    // The block keeps a pointer to the context, so later changes of context.state are seen by the
    // next run.
    block.data.processContext = &context;
    block.inputChanges->add(kBypass, 1.0);
    run(block);
    context.state = ProcessContext::kPlaying;
    run(block);
    context.state = 0;
    run(block);
    run(block);
    host->dataExchange().deliver();
    ASSERT_EQ(receiver->records.size(), 4u);
    EXPECT_EQ(receiver->records[0].flags & kBlockTransportPlayed, 0u);
    EXPECT_NE(receiver->records[1].flags & kBlockTransportPlayed, 0u);
    // Played since the previous block, then stopped: marked once more, then no longer.
    EXPECT_NE(receiver->records[2].flags & kBlockTransportPlayed, 0u);
    EXPECT_EQ(receiver->records[3].flags & kBlockTransportPlayed, 0u);
    for (const MeterBlock& r : receiver->records) {
        EXPECT_NE(r.flags & kBlockBypass, 0u);
        // Clip is on by default, and bypass does not hide that setting from the meter block.
        EXPECT_NE(r.flags & kBlockClipOn, 0u);
    }
}

// Hosts may fill in only the context fields a processor asks for. Without this request the
// transport flag in the meter blocks would have nothing to rest on.
TEST_F(ProcessorTest, AsksTheHostForTheTransportState)
{
    EXPECT_NE(processor->getProcessContextRequirements() & IProcessContextRequirements::kNeedTransportState, 0u);
}

TEST_F(ProcessorTest, ProcessAllocatesNothing)
{
    start();
    tell(kEditorOpenMessage, kEditorOpenAttribute, 1);
    // The editor and a monitor mode are switched on so that their work in process is measured too.
    tell(kMonitorMessage, kMonitorAttribute, 2);
    AudioBlock block(2, 2, 512);
    // Warm up: the first blocks may settle the engine.
    for (int i = 0; i < 4; ++i)
        run(block);

    int allocations = 0;
    for (int i = 0; i < 200; ++i) {
        for (int s = 0; s < 512; ++s) {
            // A burst of 48 samples at 0.8 every 4800 samples over a quiet ramp: a 1 ms hit ten
            // times a second, which keeps giving the engine attacks and decays to follow.
            const float x = (s + i * 512) % 4800 < 48 ? 0.8f : 0.001f * float((s * 7) % 13);
            block.in[0][size_t(s)] = x;
            block.in[1][size_t(s)] = -x;
        }
        block.inputChanges->add(kAttack, (i % 10) / 10.0);
        block.inputChanges->add(kSustain, 0.3);
        // Lookahead, multiband and bypass change in the middle of the run, because switching a
        // section on is where a late allocation would be likely.
        if (i == 50)
            block.inputChanges->add(kLookahead, 0.5);
        if (i == 100)
            block.inputChanges->add(kMultiband, 1.0);
        if (i == 150)
            block.inputChanges->add(kBypass, 1.0);
        host->dataExchange().setInProcess(true);
        // The scope encloses only the process call. The input changes are added before it, and
        // delivery comes after it, where the receiver's vector may grow.
        qztest::AllocationScope scope;
        block.run(*processor);
        allocations += scope.finish();
        host->dataExchange().setInProcess(false);
        host->dataExchange().deliver();
    }
    EXPECT_EQ(allocations, 0);
    // About 128 meter blocks are due over these 102400 samples. The check proves that the stream
    // was really running while allocations were counted.
    EXPECT_GT(receiver->records.size(), 50u);
}
