#pragma once
// The audio processor: a thin shell around ShaperEngine that keeps the automatable parameters
// as normalized values, reports the read-only gains, latency and tail, keeps the state, and
// streams meter blocks to the controller while the editor is open.

#include "core/param_ids.h"
#include "engine/shaper_settings.h"
#include "engine/shaper_engine.h"
#include "sdk/vst3/audio_effect.h"
#include "sdk/vst3/data_exchange.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace VarnossQZ {

class VarnossQZProcessor : public Steinberg::Vst::AudioEffect {
public:
    using tresult = Steinberg::tresult;
    using TBool = Steinberg::TBool;
    using uint32 = Steinberg::uint32;
    using int32 = Steinberg::int32;

    VarnossQZProcessor();
    ~VarnossQZProcessor() override;

    // IPluginBase
    tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    // IConnectionPoint
    tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) override;
    tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) override;
    tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;
    // IComponent
    tresult PLUGIN_API setActive(TBool state) override;
    tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    tresult PLUGIN_API getState(Steinberg::IBStream* state) override;
    // IAudioProcessor
    tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, int32 numIns,
                                          Steinberg::Vst::SpeakerArrangement* outputs, int32 numOuts) override;
    tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 PLUGIN_API getLatencySamples() override;
    tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    uint32 PLUGIN_API getTailSamples() override;

    // The parameter store: normalized 0..1 values of the automatable ids. setParam refuses ids
    // without a slot and values that are not finite, and clamps the rest.
    bool setParam(uint32 id, double value);
    double getParam(uint32 id) const;
    float getParamFloat(uint32 id) const;
    void setParamToDefault(uint32 id);
    void resetParamsToDefaults();

    // What the controller's messages set (read by the next process call).
    bool isEditorOpen() const { return editorOpen.load(std::memory_order_relaxed); }
    int32 monitorModeRequested() const { return monitorMode.load(std::memory_order_relaxed); }
    int64_t meterBlockInterval() const { return blockInterval; }
    double processingSampleRate() const { return sampleRate; }

private:
    void markDirty() { paramsDirty.store(true, std::memory_order_release); }
    std::array<float, kAutomatableParamCount> paramSnapshot() const;
    void applyParameters();
    bool sendMeterBlock();
    void sendMeterBlocks(int32 numSamples);

    // Written by the host's main thread (state) and the audio thread (process).
    std::atomic<float> paramValues[kAutomatableParamCount];
    std::atomic<bool> paramsDirty{true};
    ShaperSettings settings;
    ShaperEngine engine;
    double sampleRate = 48000.0;
    // False after a preparation that ran out of memory: the engine is half-built and the
    // processor outputs silence until a set-up succeeds.
    bool enginePrepared = true;
    std::unique_ptr<Steinberg::Vst::DataExchangeHandler> dataExchange;
    // Written by notify on the main thread, read by process.
    std::atomic<bool> editorOpen{false};
    std::atomic<int32> monitorMode{0};
    // Audio thread only.
    bool editorWasOpen = false;
    bool transportPlaying = false;
    bool transportPlayed = false;
    int64_t samplesSinceBlock = 0;
    int64_t blockInterval = 800; // 1/60 s at 48 kHz
};

} // namespace VarnossQZ
