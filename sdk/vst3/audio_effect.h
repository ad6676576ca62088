#pragma once
// Base of an audio effect: audio and event buses, arrangements and processing set-up.

#include "sdk/vst3/component.h"
#include "sdk/vst3/iaudioprocessor.h"

namespace Steinberg::Vst {

// The process context data a processor asks for, built with chained setters.
class ProcessContextRequirements {
public:
    using Self = ProcessContextRequirements;
    using Flags = IProcessContextRequirements;

    uint32 flags = 0;

    Self& needSystemTime() { return set(Flags::kNeedSystemTime); }
    Self& needContinousTimeSamples() { return set(Flags::kNeedContinousTimeSamples); }
    Self& needProjectTimeMusic() { return set(Flags::kNeedProjectTimeMusic); }
    Self& needBarPositionMusic() { return set(Flags::kNeedBarPositionMusic); }
    Self& needCycleMusic() { return set(Flags::kNeedCycleMusic); }
    Self& needSamplesToNextClock() { return set(Flags::kNeedSamplesToNextClock); }
    Self& needTempo() { return set(Flags::kNeedTempo); }
    Self& needTimeSignature() { return set(Flags::kNeedTimeSignature); }
    Self& needChord() { return set(Flags::kNeedChord); }
    Self& needFrameRate() { return set(Flags::kNeedFrameRate); }
    Self& needTransportState() { return set(Flags::kNeedTransportState); }

private:
    Self& set(uint32 flag)
    {
        flags |= flag;
        return *this;
    }
};

class AudioEffect : public Component, public IAudioProcessor, public IProcessContextRequirements {
public:
    AudioEffect();
    ~AudioEffect() override = default;

    // Each returns the new bus, owned by the component.
    AudioBus* addAudioInput(const TChar* name, SpeakerArrangement arr, BusType busType = kMain,
                            int32 flags = BusInfo::kDefaultActive);
    AudioBus* addAudioOutput(const TChar* name, SpeakerArrangement arr, BusType busType = kMain,
                             int32 flags = BusInfo::kDefaultActive);
    EventBus* addEventInput(const TChar* name, int32 channels = 16, BusType busType = kMain,
                            int32 flags = BusInfo::kDefaultActive);
    EventBus* addEventOutput(const TChar* name, int32 channels = 16, BusType busType = kMain,
                             int32 flags = BusInfo::kDefaultActive);

    // Null when the index is out of range.
    AudioBus* getAudioInput(int32 index) const;
    AudioBus* getAudioOutput(int32 index) const;
    EventBus* getEventInput(int32 index) const;
    EventBus* getEventOutput(int32 index) const;

    // Takes the arrangements as they come for the first buses; override to refuse layouts.
    tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                          int32 numOuts) override;
    tresult PLUGIN_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override;
    // 32-bit samples only.
    tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 PLUGIN_API getLatencySamples() override { return 0; }
    // Keeps the block size, mode and rate; refuses (kResultFalse) a sample size it cannot process.
    tresult PLUGIN_API setupProcessing(ProcessSetup& setup) override;
    tresult PLUGIN_API setProcessing(TBool state) override { return kNotImplemented; }
    tresult PLUGIN_API process(ProcessData& data) override { return kNotImplemented; }
    uint32 PLUGIN_API getTailSamples() override { return kNoTail; }

    uint32 PLUGIN_API getProcessContextRequirements() override { return processContextRequirements.flags; }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return FObject::addRef(); }
    uint32 PLUGIN_API release() override { return FObject::release(); }

    static FClassID getFClassID() { return "AudioEffect"; }
    FClassID isA() const override { return AudioEffect::getFClassID(); }
    bool isA(FClassID s) const override { return isTypeOf(s, false); }
    bool isTypeOf(FClassID s, bool askBaseClass = true) const override
    {
        return classIDsEqual(s, AudioEffect::getFClassID()) || (askBaseClass && Component::isTypeOf(s, true));
    }

protected:
    ProcessSetup processSetup;
    ProcessContextRequirements processContextRequirements;
};

} // namespace Steinberg::Vst
