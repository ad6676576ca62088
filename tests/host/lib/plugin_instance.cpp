/*
 * Builds a plug-in from its factory, runs audio blocks through it and takes it down again.
 * create() must succeed first, then setup(), activate() and process() or flush() follow in that
 * order; process() and flush() refuse to run while inactive. Parameter changes collect in
 * inputChanges_ until the next block carries them to the processor, and outputChanges_ holds what
 * that block reported. Flags record how far building and activation got, so the destructor undoes
 * only the steps that took place. Messages and data exchange blocks reach their receivers when the
 * caller pumps.
 */
#include "plugin_instance.h"

#include "main_loop.h"
#include "memory_stream.h"
#include "text.h"

#include <thread>

namespace qzhost {

AudioBuffers::AudioBuffers(int32 channels, int32 frames)
    : frames_(frames),
      inputs_(size_t(channels), std::vector<float>(size_t(frames), 0.0f)),
      outputs_(size_t(channels), std::vector<float>(size_t(frames), 0.0f))
{
    // The pointers are taken once the channel vectors have their final size, and nothing resizes
    // them later, so they stay valid.
    for (auto& channel : inputs_)
        inPointers_.push_back(channel.data());
    for (auto& channel : outputs_)
        outPointers_.push_back(channel.data());
}

std::unique_ptr<PluginInstance> PluginInstance::create(Module& module, const HostOptions& options, std::string& error)
{
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<PluginInstance> instance(new PluginInstance);
    if (!instance->build(module, options, error))
        return nullptr; // the destructor undoes what was built
    return instance;
}

bool PluginInstance::build(Module& module, const HostOptions& options, std::string& error)
{
    IPluginFactory* factory = module.factory();
    if (!factory) {
        error = "the module has no factory";
        return false;
    }
    const auto entries = module.classes();
    const ClassEntry* processorClass = findClass(entries, kVstAudioEffectClass);
    if (!processorClass) {
        error = "the factory has no audio module class";
        return false;
    }

    // These exist before the plug-in does, because the component and controller receive the host
    // context in initialize.
    host_ = owned(new HostApplication(options.offerDataExchange));
    handler_ = owned(new ComponentHandler);
    inputChanges_ = owned(new ParameterChanges);
    outputChanges_ = owned(new ParameterChanges);
    FUnknown* context = static_cast<IHostApplication*>(host_.get());

    void* obj = nullptr;
    if (factory->createInstance(processorClass->cid.data(), IComponent::iid, &obj) != kResultOk || !obj) {
        error = "the factory did not create the component";
        return false;
    }
    // createInstance hands over a reference, which owned takes without adding another.
    component_ = owned(static_cast<IComponent*>(obj));
    if (component_->initialize(context) != kResultOk) {
        error = "the component refused initialize";
        // A component that refused initialize is released here and never gets terminate.
        component_.reset();
        return false;
    }
    componentInitialized_ = true;
    processor_ = queryInterfaceOf<IAudioProcessor>(component_.get());
    if (!processor_) {
        error = "the component is no audio processor";
        return false;
    }

    // A component that also answers IEditController is a single object playing both parts.
    // controllerInitialized_ then stays false, so that object gets initialize and terminate once
    // each, through the component.
    controller_ = queryInterfaceOf<IEditController>(component_.get());
    singleComponent_ = bool(controller_);
    if (!controller_) {
        TUID controllerId = {};
        if (component_->getControllerClassId(controllerId) != kResultTrue) {
            error = "the component names no controller class";
            return false;
        }
        obj = nullptr;
        if (factory->createInstance(controllerId, IEditController::iid, &obj) != kResultOk || !obj) {
            error = "the factory did not create the controller";
            return false;
        }
        controller_ = owned(static_cast<IEditController*>(obj));
        if (controller_->initialize(context) != kResultOk) {
            error = "the controller refused initialize";
            controller_.reset();
            return false;
        }
        controllerInitialized_ = true;

        // Connecting is optional: if either side lacks a connection point, both proxies stay null
        // and building goes on. Each proxy wraps one side and is given the other as its partner.
        auto componentPoint = queryInterfaceOf<IConnectionPoint>(component_.get());
        auto controllerPoint = queryInterfaceOf<IConnectionPoint>(controller_.get());
        if (componentPoint && controllerPoint) {
            componentProxy_ = owned(new ConnectionProxy(componentPoint.get()));
            controllerProxy_ = owned(new ConnectionProxy(controllerPoint.get()));
            if (componentProxy_->connect(controllerPoint.get()) != kResultOk ||
                controllerProxy_->connect(componentPoint.get()) != kResultOk) {
                error = "connecting component and controller failed";
                return false;
            }
            connected_ = true;
        }
    }

    // The receiver is null when the controller does not take data exchange blocks.
    receiver_ = queryInterfaceOf<IDataExchangeReceiver>(controller_.get());
    host_->dataExchange().setReceiver(receiver_.get());

    // A separate controller knows nothing of the processor's values until it is given the
    // component state. A single component already shares them. A component without readable state
    // does not fail the build.
    if (!singleComponent_) {
        auto stream = owned(new MemoryStream);
        if (component_->getState(stream.get()) == kResultOk) {
            // getState leaves the position at the end of what it wrote; the controller has to read
            // from the start.
            stream->rewind();
            controller_->setComponentState(stream.get());
        }
    }
    controller_->setComponentHandler(handler_.get());
    return true;
}

// Takes the steps of build() back in reverse: audio stops first, then the two sides are
// disconnected while both are still initialized, then the controller and last the component are
// terminated. It also runs after a build that failed halfway, so each step checks that its
// counterpart happened.
PluginInstance::~PluginInstance()
{
    if (active_)
        deactivate();
    if (connected_) {
        componentProxy_->disconnectSource();
        controllerProxy_->disconnectSource();
        connected_ = false;
    }
    // host_ is still null if the build failed before the host objects were made.
    if (host_)
        host_->dataExchange().setReceiver(nullptr);
    receiver_.reset();
    if (controller_ && controllerInitialized_)
        controller_->terminate();
    if (component_ && componentInitialized_)
        component_->terminate();
    // The plug-in's interfaces are released before the proxies that stood between its two sides.
    controller_.reset();
    processor_.reset();
    component_.reset();
    controllerProxy_.reset();
    componentProxy_.reset();
}

bool PluginInstance::setup(double sampleRate, int32 maxBlock, int32 channels, int32 processMode)
{
    // Bus arrangement and processing set-up may only change while the component is inactive; call
    // deactivate() before a second setup().
    if (active_ || channels < 1 || channels > 2 || maxBlock < 1)
        return false;
    SpeakerArrangement arrangement = channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
    SpeakerArrangement in = arrangement;
    SpeakerArrangement out = arrangement;
    if (processor_->setBusArrangements(&in, 1, &out, 1) != kResultTrue)
        return false;
    if (processor_->canProcessSampleSize(kSample32) != kResultTrue)
        return false;
    setup_ = ProcessSetup{processMode, kSample32, maxBlock, sampleRate};
    if (processor_->setupProcessing(setup_) != kResultOk)
        return false;
    // Main buses are switched on along with those that ask to be active by default; other
    // auxiliary buses stay off. process() supplies buffers for bus 0 only.
    for (const BusDirection direction : {kInput, kOutput}) {
        const int32 count = component_->getBusCount(kAudio, direction);
        for (int32 i = 0; i < count; ++i) {
            BusInfo info;
            if (component_->getBusInfo(kAudio, direction, i, info) != kResultTrue)
                continue;
            if (info.busType == kMain || (info.flags & BusInfo::kDefaultActive))
                component_->activateBus(kAudio, direction, i, true);
        }
    }
    channels_ = channels;
    inPointers_.assign(size_t(channels), nullptr);
    outPointers_.assign(size_t(channels), nullptr);
    // Each setup starts the transport afresh, playing at 120 in 4/4.
    context_ = ProcessContext{};
    context_.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kTimeSigValid |
                     ProcessContext::kContTimeValid;
    context_.sampleRate = sampleRate;
    context_.tempo = 120.0;
    context_.timeSigNumerator = 4;
    context_.timeSigDenominator = 4;
    setUp_ = true;
    return true;
}

bool PluginInstance::activate()
{
    if (!setUp_ || active_)
        return false;
    if (component_->setActive(true) != kResultOk)
        return false;
    active_ = true;
    // Some processors answer kNotImplemented here; that is no failure.
    processing_ = processor_->setProcessing(true) == kResultOk;
    return true;
}

void PluginInstance::deactivate()
{
    if (!active_)
        return;
    // The reverse of activate(): processing stops before the component goes inactive.
    processor_->setProcessing(false);
    processing_ = false;
    component_->setActive(false);
    active_ = false;
}

bool PluginInstance::restart()
{
    deactivate();
    return activate();
}

// The caller keeps numSamples within the maxBlock given to setup(), and in and out must each hold
// channels_ pointers.
tresult PluginInstance::process(float* const* in, float* const* out, int32 numSamples)
{
    if (!active_)
        return kNotInitialized;
    for (int32 c = 0; c < channels_; ++c) {
        inPointers_[size_t(c)] = in[c];
        outPointers_[size_t(c)] = out[c];
    }
    AudioBusBuffers inputs;
    inputs.numChannels = channels_;
    inputs.channelBuffers32 = inPointers_.data();
    AudioBusBuffers outputs;
    outputs.numChannels = channels_;
    outputs.channelBuffers32 = outPointers_.data();

    ProcessData data;
    data.processMode = setup_.processMode;
    data.symbolicSampleSize = kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputs;
    data.outputs = &outputs;
    data.inputParameterChanges = inputChanges_.get();
    // Drops what the previous block reported, so afterwards outputChanges_ describes this block
    // alone.
    outputChanges_->clear();
    data.outputParameterChanges = outputChanges_.get();
    data.processContext = contextEnabled_ ? &context_ : nullptr;

    // Marks the span in which the plug-in is inside process, so the data exchange can tell calls
    // made there from calls made elsewhere.
    host_->dataExchange().setInProcess(true);
    const tresult result = processor_->process(data);
    host_->dataExchange().setInProcess(false);
    // The changes count as delivered even if the plug-in returned an error; they are not sent
    // again.
    inputChanges_->clear();
    // The position moves on even while the context is disabled: two blocks of 512 advance it by
    // 1024, so enabling it later gives a continuous time.
    context_.projectTimeSamples += numSamples;
    context_.continousTimeSamples += numSamples;
    return result;
}

tresult PluginInstance::process(AudioBuffers& buffers, int32 numSamples)
{
    return process(buffers.inputs(), buffers.outputs(), numSamples);
}

// Unlike process(), this leaves the transport position where it is.
tresult PluginInstance::flush()
{
    if (!active_)
        return kNotInitialized;
    ProcessData data;
    data.processMode = setup_.processMode;
    data.symbolicSampleSize = kSample32;
    data.inputParameterChanges = inputChanges_.get();
    outputChanges_->clear();
    data.outputParameterChanges = outputChanges_.get();
    data.processContext = contextEnabled_ ? &context_ : nullptr;
    host_->dataExchange().setInProcess(true);
    const tresult result = processor_->process(data);
    host_->dataExchange().setInProcess(false);
    inputChanges_->clear();
    return result;
}

void PluginInstance::setParameter(ParamID id, ParamValue normalized)
{
    // The controller changes at once, but the processor sees the value at offset 0 of the next
    // process() or flush(). Setting the same id twice before then leaves only the second value.
    controller_->setParamNormalized(id, normalized);
    inputChanges_->add(id, normalized);
}

std::vector<ParameterEntry> PluginInstance::parameters() const
{
    std::vector<ParameterEntry> result;
    const int32 count = controller_->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info;
        // An index the controller does not describe is skipped, so the result can be shorter than
        // its count.
        if (controller_->getParameterInfo(i, info) != kResultOk)
            continue;
        ParameterEntry entry;
        entry.id = info.id;
        entry.title = fieldText(info.title);
        entry.shortTitle = fieldText(info.shortTitle);
        entry.units = fieldText(info.units);
        entry.stepCount = info.stepCount;
        entry.defaultValue = info.defaultNormalizedValue;
        entry.unitId = info.unitId;
        entry.flags = info.flags;
        result.push_back(entry);
    }
    return result;
}

std::string PluginInstance::displayString(ParamID id, ParamValue normalized) const
{
    String128 text = {};
    if (controller_->getParamStringByValue(id, normalized, text) != kResultOk)
        return {};
    return toUtf8(text, 128);
}

bool PluginInstance::saveState(State& state) const
{
    auto componentStream = owned(new MemoryStream);
    auto controllerStream = owned(new MemoryStream);
    // If the component refuses, the controller is not asked. Both byte vectors are overwritten
    // either way, so use them only when this returns true.
    const bool ok = component_->getState(componentStream.get()) == kResultOk &&
                    controller_->getState(controllerStream.get()) == kResultOk;
    state.component = componentStream->bytes();
    state.controller = controllerStream->bytes();
    return ok;
}

bool PluginInstance::restoreState(const State& state)
{
    auto componentStream = owned(new MemoryStream(state.component));
    bool ok = component_->setState(componentStream.get()) == kResultOk;
    // A second stream over the same bytes, since the first has been read by the component.
    auto forController = owned(new MemoryStream(state.component));
    // The call stands before the && so that it runs even when an earlier step failed; a refusal by
    // one side does not keep the rest from being restored.
    ok = controller_->setComponentState(forController.get()) == kResultOk && ok;
    auto controllerStream = owned(new MemoryStream(state.controller));
    ok = controller_->setState(controllerStream.get()) == kResultOk && ok;
    return ok;
}

void PluginInstance::pump()
{
    // Platform work runs first, so blocks it causes to be queued can be delivered in the same
    // pass.
    pumpPlatform();
    host_->dataExchange().deliver();
}

void PluginInstance::pumpFor(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    // Pumps at least once, even for a duration of zero.
    do {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < end);
}

bool PluginInstance::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        pump();
        // Checked after each pump and before the deadline, so a timeout of zero still gives one
        // pump and one check, and work finished in the last pass counts.
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace qzhost
