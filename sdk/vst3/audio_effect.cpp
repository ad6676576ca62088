/*
 * Keeps the bus lists and processing setup of an audio plug-in component. The add methods fill
 * four lists, one for each pairing of audio or event with input or output, and the get methods
 * read them back by index. Arrangement calls from the host go through those getters, so buses must
 * be added before their speaker arrangements can be set or queried. Interface queries not answered
 * here pass on to Component.
 */
#include "sdk/vst3/audio_effect.h"

namespace Steinberg::Vst {

AudioEffect::AudioEffect()
{
    // Starting values that hold until setupProcessing replaces them; kSample32 is also the one
    // size canProcessSampleSize accepts here.
    processSetup.processMode = kRealtime;
    processSetup.symbolicSampleSize = kSample32;
    processSetup.maxSamplesPerBlock = 1024;
    processSetup.sampleRate = 44100.0;
}

namespace {
// The list's IPtr keeps the bus alive after the local one goes out of scope, so the returned raw
// pointer is borrowed: callers must not release it, and it lasts only while something still holds
// the bus.
template <class BusClass, class... Args>
BusClass* addBus(BusList& list, Args&&... args)
{
    auto bus = owned(new BusClass(std::forward<Args>(args)...));
    BusClass* raw = bus.get();
    list.push_back(IPtr<Bus>(bus));
    return raw;
}
} // namespace

AudioBus* AudioEffect::addAudioInput(const TChar* name, SpeakerArrangement arr, BusType busType, int32 flags)
{
    return addBus<AudioBus>(audioInputs, name, busType, flags, arr);
}

AudioBus* AudioEffect::addAudioOutput(const TChar* name, SpeakerArrangement arr, BusType busType, int32 flags)
{
    return addBus<AudioBus>(audioOutputs, name, busType, flags, arr);
}

EventBus* AudioEffect::addEventInput(const TChar* name, int32 channels, BusType busType, int32 flags)
{
    return addBus<EventBus>(eventInputs, name, busType, flags, channels);
}

EventBus* AudioEffect::addEventOutput(const TChar* name, int32 channels, BusType busType, int32 flags)
{
    return addBus<EventBus>(eventOutputs, name, busType, flags, channels);
}

AudioBus* AudioEffect::getAudioInput(int32 index) const
{
    // The cast is unchecked and relies on addAudioInput putting nothing but AudioBus objects into
    // this list.
    return static_cast<AudioBus*>(audioInputs.getBus(index));
}

AudioBus* AudioEffect::getAudioOutput(int32 index) const
{
    return static_cast<AudioBus*>(audioOutputs.getBus(index));
}

EventBus* AudioEffect::getEventInput(int32 index) const
{
    return static_cast<EventBus*>(eventInputs.getBus(index));
}

EventBus* AudioEffect::getEventOutput(int32 index) const
{
    return static_cast<EventBus*>(eventOutputs.getBus(index));
}

tresult PLUGIN_API AudioEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                   SpeakerArrangement* outputs, int32 numOuts)
{
    if (numIns < 0 || numOuts < 0)
        return kInvalidArgument;
    if ((numIns > 0 && !inputs) || (numOuts > 0 && !outputs))
        return kInvalidArgument;
    // Fewer arrangements than buses are accepted: with two inputs and numIns = 1, input 0 changes
    // and input 1 keeps its arrangement. Every count and pointer check comes before the first
    // write, so a refused call changes no bus.
    if (numIns > static_cast<int32>(audioInputs.size()) || numOuts > static_cast<int32>(audioOutputs.size()))
        return kResultFalse;
    for (int32 i = 0; i < numIns; ++i)
        getAudioInput(i)->setArrangement(inputs[i]);
    for (int32 i = 0; i < numOuts; ++i)
        getAudioOutput(i)->setArrangement(outputs[i]);
    return kResultTrue;
}

tresult PLUGIN_API AudioEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    // A direction that is neither input nor output gives null and so fails the same way as a
    // missing bus.
    AudioBus* bus = dir == kInput ? getAudioInput(index) : dir == kOutput ? getAudioOutput(index) : nullptr;
    if (!bus)
        return kInvalidArgument;
    arr = bus->getArrangement();
    return kResultTrue;
}

tresult PLUGIN_API AudioEffect::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API AudioEffect::setupProcessing(ProcessSetup& setup)
{
    processSetup.maxSamplesPerBlock = setup.maxSamplesPerBlock;
    processSetup.processMode = setup.processMode;
    processSetup.sampleRate = setup.sampleRate;
    // A virtual call, so a subclass that overrides canProcessSampleSize to take another size has
    // it accepted here too.
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue)
        return kResultFalse;
    processSetup.symbolicSampleSize = setup.symbolicSampleSize;
    return kResultOk;
}

tresult PLUGIN_API AudioEffect::queryInterface(const TUID iid, void** obj)
{
    if (obj && iid &&
        (answerInterface<IAudioProcessor>(this, iid, obj) ||
         answerInterface<IProcessContextRequirements>(this, iid, obj)))
        return kResultOk;
    return Component::queryInterface(iid, obj);
}

} // namespace Steinberg::Vst
