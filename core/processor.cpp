/*
 * Runs the shaper engine behind the VST 3 processor interface. Normalized values live in an array
 * of atomics that setParam writes; process turns a copy of them into engine settings when a value
 * arrived with the block or paramsDirty is set, then renders the audio and reports the gain peaks
 * to the host. setupProcessing has to prepare the engine before process gives anything but
 * silence. Messages from the controller set the editor and monitor atomics, and while the editor
 * is open process also sends meter records back through the data exchange queue.
 */
#include "core/processor.h"

#include "core/controller_messages.h"
#include "core/factory.h"
#include "core/settings_conversion.h"
#include "core/state_format.h"
#include "core/state_stream.h"
#include "engine/dsp_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VarnossQZ {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// One meter block per queue slot; eight give the controller room to fall behind a little.
bool configureDataExchange(DataExchangeHandler::Config& config, const ProcessSetup&)
{
    config.blockSize = static_cast<uint32>(kMeterBlockSize);
    config.numBlocks = 8;
    config.alignment = 32;
    config.userContextID = 0;
    return true;
}

// Bounds the burst loop in sendMeterBlocks, so a backlog that keeps refilling cannot hold the
// processing call for long.
constexpr int kMaxBurstBlocks = 64;

// The read-only gain parameters: +-24 dB over 0..1, clip reduction 0..24 dB over 0..1.
double gainToNormalized(double db)
{
    // The factor is 1/48: 0 dB gives 0.5 and -12 dB gives 0.25, the same scale as curves::gain.
    return (std::clamp(db, -24.0, 24.0) + 24.0) * 0.020833333333333332;
}

double clipToNormalized(double db)
{
    return std::clamp(db, 0.0, 24.0) * 0.041666666666666664;
}

void writeOutputParameter(IParameterChanges* changes, ParamID id, double value)
{
    int32 queueIndex = 0;
    if (IParamValueQueue* queue = changes->addParameterData(id, queueIndex)) {
        int32 pointIndex = 0;
        queue->addPoint(0, value, pointIndex);
    }
}

int64 readIntAttribute(IMessage* message, const char* attribute)
{
    // Without an attribute list the result is 0, which notify reads as a closed editor or as
    // monitor mode 0.
    int64 value = 0;
    if (IAttributeList* attributes = message->getAttributes())
        attributes->getInt(attribute, value);
    return value;
}

void fillZero(float* buffer, int32 numSamples)
{
    std::fill_n(buffer, numSamples, 0.0f);
}

// Zeroes every output channel and tells the host they are silent.
void silenceOutput(AudioBusBuffers& out, int32 numSamples)
{
    if (!out.channelBuffers32)
        return;
    for (int32 k = 0; k < out.numChannels; ++k) {
        if (float* target = out.channelBuffers32[k]) {
            fillZero(target, numSamples);
            // The flags hold one bit per channel in 64 bits, and shifting by 64 or more is
            // undefined, so later channels are zeroed without a flag.
            if (k < 64)
                out.silenceFlags |= uint64(1) << k;
        }
    }
}

} // namespace

VarnossQZProcessor::VarnossQZProcessor()
{
    for (auto& value : paramValues)
        value.store(0.0f, std::memory_order_relaxed);
    dataExchange = std::make_unique<DataExchangeHandler>(static_cast<IAudioProcessor*>(this), configureDataExchange);
    setControllerClass(FUID(controllerClassId));
    // process reads the playing state; hosts that honour the requirements send it only when asked.
    processContextRequirements.needTransportState();
    resetParamsToDefaults();
    markDirty();
}

VarnossQZProcessor::~VarnossQZProcessor()
{
    // The handler was given a pointer to this processor, so it is destroyed first, while the other
    // members still exist.
    dataExchange.reset();
}

// ---- parameter store ------------------------------------------------------------------------

bool VarnossQZProcessor::setParam(uint32 id, double value)
{
    const int slot = paramSlot(id);
    // Clamping does not remove NaN, so non-finite values are refused here along with unknown ids;
    // the false result keeps process from rebuilding the settings for nothing.
    if (slot < 0 || !std::isfinite(value))
        return false;
    paramValues[slot].store(static_cast<float>(std::clamp(value, 0.0, 1.0)), std::memory_order_relaxed);
    return true;
}

double VarnossQZProcessor::getParam(uint32 id) const
{
    return getParamFloat(id);
}

float VarnossQZProcessor::getParamFloat(uint32 id) const
{
    const int slot = paramSlot(id);
    return slot < 0 ? 0.0f : paramValues[slot].load(std::memory_order_relaxed);
}

void VarnossQZProcessor::setParamToDefault(uint32 id)
{
    setParam(id, defaultNormalized(id));
}

void VarnossQZProcessor::resetParamsToDefaults()
{
    forEachParamId([this](ParamId id) { setParamToDefault(id); });
}

std::array<float, kAutomatableParamCount> VarnossQZProcessor::paramSnapshot() const
{
    std::array<float, kAutomatableParamCount> store;
    // Each load is atomic by itself but the copy as a whole is not, so a snapshot taken while
    // setState runs can mix old and new values.
    for (int slot = 0; slot < kAutomatableParamCount; ++slot)
        store[slot] = paramValues[slot].load(std::memory_order_relaxed);
    return store;
}

// Called from process, so a parameter change reaches the settings and the engine between blocks;
// setState only fills the store and leaves this step to process.
void VarnossQZProcessor::applyParameters()
{
    const std::array<float, kAutomatableParamCount> store = paramSnapshot();
    settings = settingsFromNormalized(std::span<const float, kAutomatableParamCount>(store));
    engine.setParameters(settings, false);
}

// ---- set-up ---------------------------------------------------------------------------------

tresult PLUGIN_API VarnossQZProcessor::initialize(FUnknown* context)
{
    if (AudioEffect::initialize(context) != kResultOk)
        return kResultFalse;
    addAudioInput(u"Main In", SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
    addAudioOutput(u"Main Out", SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
    return kResultOk;
}

tresult PLUGIN_API VarnossQZProcessor::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                          SpeakerArrangement* outputs, int32 numOuts)
{
    if (numIns != 1 || numOuts != 1 || !inputs || !outputs)
        return kResultFalse;
    const SpeakerArrangement arrangement = outputs[0];
    // Mono to mono and stereo to stereo pass; mono in with stereo out is refused, because both
    // sides must match.
    if ((arrangement != SpeakerArr::kMono && arrangement != SpeakerArr::kStereo) || inputs[0] != arrangement)
        return kResultFalse;
    return AudioEffect::setBusArrangements(inputs, 1, outputs, 1);
}

tresult PLUGIN_API VarnossQZProcessor::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API VarnossQZProcessor::setupProcessing(ProcessSetup& setup)
{
    const tresult result = AudioEffect::setupProcessing(setup);
    if (result != kResultOk)
        return result;
    sampleRate = sanitiseSampleRate(setup.sampleRate);
    // The sections size their buffers here; a host must never see the allocation fail as an
    // exception.
    try {
        engine.prepare(sampleRate);
    } catch (const std::exception&) {
        // Until a later call succeeds, process writes silence and setActive does not reset the
        // engine.
        enginePrepared = false;
        return kOutOfMemory;
    }
    enginePrepared = true;
    // One sixtieth of a second in samples, 800 at 48 kHz. The lower bound of 1 keeps the modulo in
    // sendMeterBlocks from dividing by zero.
    blockInterval = std::max<int64_t>(1, static_cast<int64_t>(sampleRate * 0.016666666666666666));
    markDirty();
    return kResultOk;
}

tresult PLUGIN_API VarnossQZProcessor::setActive(TBool state)
{
    if (enginePrepared)
        engine.reset();
    samplesSinceBlock = 0;
    markDirty();
    try {
        if (state)
            dataExchange->onActivate(processSetup);
        else
            dataExchange->onDeactivate();
    } catch (const std::exception&) {
        // Without a queue the meters stay quiet; the audio is not affected.
        return kOutOfMemory;
    }
    return AudioEffect::setActive(state);
}

uint32 PLUGIN_API VarnossQZProcessor::getLatencySamples()
{
    // The settings the next block gives the engine; the spectral section only counts when it
    // can be built.
    const std::array<float, kAutomatableParamCount> store = paramSnapshot();
    const ShaperSettings s = settingsFromNormalized(std::span<const float, kAutomatableParamCount>(store));
    const int latency = engine.latencyFor(s.lookahead, s.multiband, s.mbPhase, s.spectral, s.quality);
    // A negative latency would wrap to a huge unsigned number, so it is held at 0.
    return static_cast<uint32>(std::max(latency, 0));
}

uint32 PLUGIN_API VarnossQZProcessor::getTailSamples()
{
    return getLatencySamples() + 64;
}

// ---- connection and messages ----------------------------------------------------------------

tresult PLUGIN_API VarnossQZProcessor::connect(IConnectionPoint* other)
{
    const tresult result = ComponentBase::connect(other);
    if (result != kResultOk)
        return result;
    dataExchange->onConnect(other, getHostContext());
    return kResultOk;
}

tresult PLUGIN_API VarnossQZProcessor::disconnect(IConnectionPoint* other)
{
    // The reverse order of connect: the exchange lets go of the peer before the base class does.
    dataExchange->onDisconnect(other);
    return ComponentBase::disconnect(other);
}

tresult PLUGIN_API VarnossQZProcessor::notify(IMessage* message)
{
    if (!message)
        return kInvalidArgument;
    const char* id = message->getMessageID();
    if (!id)
        return kResultFalse;
    if (std::strcmp(id, kEditorOpenMessage) == 0) {
        const bool open = readIntAttribute(message, kEditorOpenAttribute) != 0;
        editorOpen.store(open, std::memory_order_relaxed);
        // Closing the editor also ends monitoring, so a reopened editor starts from mode 0 instead
        // of the mode last chosen.
        if (!open)
            monitorMode.store(0, std::memory_order_relaxed);
        return kResultOk;
    }
    if (std::strcmp(id, kMonitorMessage) == 0) {
        const int64 mode = readIntAttribute(message, kMonitorAttribute);
        // Values other than 1 and 2 become 0; a mode of 5, for instance, switches monitoring back
        // to 0.
        monitorMode.store(mode == 1 || mode == 2 ? static_cast<int32>(mode) : 0, std::memory_order_relaxed);
        return kResultOk;
    }
    return ComponentBase::notify(message);
}

// ---- state ----------------------------------------------------------------------------------

tresult PLUGIN_API VarnossQZProcessor::getState(IBStream* state)
{
    if (!state)
        return kResultFalse;
    const std::array<float, kAutomatableParamCount> store = paramSnapshot();
    const Bytes bytes = encodeProcessorState(std::span<const float, kAutomatableParamCount>(store));
    return writeAllBytes(state, bytes);
}

tresult PLUGIN_API VarnossQZProcessor::setState(IBStream* state)
{
    if (!state)
        return kResultFalse;
    std::vector<ParamPair> pairs;
    // Decoding finishes before the store is touched, so refused data leaves the current parameters
    // as they were.
    if (!decodeProcessorState(readAllBytes(state), pairs))
        return kResultFalse;
    // Ids absent from the data thus end at their defaults rather than at whatever was set before;
    // setParam ignores unknown ids.
    resetParamsToDefaults();
    for (const ParamPair& pair : pairs)
        setParam(pair.id, pair.value);
    markDirty();
    return kResultOk;
}

// ---- processing -----------------------------------------------------------------------------

tresult PLUGIN_API VarnossQZProcessor::process(ProcessData& data)
{
    // The last value of every changed parameter holds for the whole block.
    bool stored = false;
    if (IParameterChanges* changes = data.inputParameterChanges) {
        const int32 count = changes->getParameterCount();
        for (int32 i = 0; i < count; ++i) {
            IParamValueQueue* queue = changes->getParameterData(i);
            if (!queue)
                continue;
            const int32 points = queue->getPointCount();
            if (points <= 0)
                continue;
            int32 offset = 0;
            ParamValue value = 0;
            // setParam must stand before the ||: with stored first, short-circuiting would skip
            // the changes that follow the first one stored.
            if (queue->getPoint(points - 1, offset, value) == kResultOk)
                stored = setParam(queue->getParameterId(), value) || stored;
        }
    }

    // Rebuild the settings before looking at the buffers, so a flush still reaches the engine.
    if (paramsDirty.exchange(false, std::memory_order_acq_rel) || stored)
        applyParameters();

    // Nothing to write into.
    if (data.numOutputs <= 0 || !data.outputs || data.numSamples <= 0)
        return kResultOk;

    AudioBusBuffers& out = data.outputs[0];
    const int32 numSamples = data.numSamples;
    // Without an input bus there is nothing to process, but the host's output buffers must not
    // keep what was left in them.
    if (data.numInputs <= 0 || !enginePrepared) {
        silenceOutput(out, numSamples);
        return kResultOk;
    }
    if (!out.channelBuffers32)
        return kResultOk;
    out.silenceFlags = 0;
    AudioBusBuffers* in = data.inputs ? &data.inputs[0] : nullptr;

    // Editor and transport; an editor that just opened starts a fresh meter cadence.
    const bool open = editorOpen.load(std::memory_order_relaxed);
    // A host may pass no process context, which counts as not playing.
    const bool playing = data.processContext && (data.processContext->state & ProcessContext::kPlaying) != 0;
    transportPlaying = playing;
    if (open && !editorWasOpen) {
        samplesSinceBlock = 0;
        transportPlayed = false;
    }
    editorWasOpen = open;
    // Stays true once the transport has run in a block since the last meter record, so a short
    // playback between two records is not missed; sendMeterBlock restarts it.
    transportPlayed = transportPlayed || playing;

    engine.setEditorOpen(open);
    engine.setMonitorMode(open ? monitorMode.load(std::memory_order_relaxed) : 0);

    // Audio: the engine fills at most two channels; every other output channel is a copy of
    // its input or silence.
    BlockGainPeaks peaks;
    // A missing input counts as 0 channels, which makes usable false before the test below
    // dereferences in.
    const int32 inChannels = in && in->channelBuffers32 ? in->numChannels : 0;
    const int32 channels = std::min(inChannels, out.numChannels);
    const bool usable = channels >= 1 && in->channelBuffers32[0] && out.channelBuffers32[0] &&
                        (channels < 2 || (in->channelBuffers32[1] && out.channelBuffers32[1]));
    int32 filled = 0;
    if (usable) {
        filled = std::min(channels, 2);
        engine.processBlock(in->channelBuffers32, out.channelBuffers32, filled, numSamples, peaks);
    }
    // Begins after the engine's channels, or at 0 when usable is false, so the whole output is
    // then zeroed. With four channels in and out, the engine handles 0 and 1 and this loop copies
    // 2 and 3.
    for (int32 k = filled; k < out.numChannels; ++k) {
        float* target = out.channelBuffers32[k];
        if (!target)
            continue;
        const float* source = usable && k < inChannels ? in->channelBuffers32[k] : nullptr;
        // A channel processed in place already holds its input, so it is neither copied nor
        // zeroed.
        if (source && source != target)
            std::copy_n(source, numSamples, target);
        else if (!source)
            fillZero(target, numSamples);
    }

    // The read-only gains, at offset 0 of every block that reaches here.
    if (IParameterChanges* outChanges = data.outputParameterChanges) {
        writeOutputParameter(outChanges, kAttackGain, gainToNormalized(peaks.attackDb));
        writeOutputParameter(outChanges, kSustainGain, gainToNormalized(peaks.sustainDb));
        writeOutputParameter(outChanges, kClipReduction, clipToNormalized(peaks.clipDb));
    }

    // Meter blocks only while the editor is open.
    if (open)
        sendMeterBlocks(numSamples);
    return kResultOk;
}

void VarnossQZProcessor::sendMeterBlocks(int32 numSamples)
{
    samplesSinceBlock += numSamples;
    // Burst while a backlog of slices or hit points waits.
    for (int i = 0; i < kMaxBurstBlocks && engine.meterBacklog(); ++i) {
        // A failed send means the queue had no usable block to offer, so the burst ends instead of
        // reporting further losses.
        if (!sendMeterBlock())
            break;
    }
    // Cadence: one block per 1/60 s of audio.
    if (samplesSinceBlock >= blockInterval) {
        // The remainder carries over so that the average rate holds: with an interval of 800, two
        // 512-sample blocks reach 1024, send one record and leave 224. A block longer than several
        // intervals still sends just one record here.
        samplesSinceBlock %= blockInterval;
        sendMeterBlock();
    }
}

bool VarnossQZProcessor::sendMeterBlock()
{
    DataExchangeBlock block = dataExchange->getCurrentOrNewBlock();
    if (block.blockID == InvalidDataExchangeBlockID || !block.data ||
        block.size < static_cast<uint32>(kMeterBlockSize)) {
        // The engine is told of the loss, and the played flag restarts just as it does after a
        // sent record.
        engine.meterBlockLost();
        transportPlayed = transportPlaying;
        return false;
    }
    MeterBlockContext context;
    context.sampleRate = sampleRate;
    // Taken from the settings last applied to the engine, not from the atomics, so the record
    // describes the audio just processed.
    context.clipOn = settings.clip != 0;
    context.bypass = settings.bypass;
    context.transportPlayed = transportPlayed;
    MeterBlock record;
    const MeterBlockContents contents = engine.fillMeterBlock(record, context);
    std::memcpy(block.data, &record, sizeof record);
    dataExchange->sendCurrentBlock();
    // Reported only once the block has gone to the queue, with the contents that fillMeterBlock
    // returned for this very record.
    engine.meterBlockSent(contents);
    transportPlayed = transportPlaying;
    return true;
}

} // namespace VarnossQZ
