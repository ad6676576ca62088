#pragma once
// One plug-in instance driven as a host drives it: processor and controller created through the
// factory, initialized with a host context, connected through proxies, the controller given the
// component state and a component handler; then audio set-up, activation, processing, state
// and teardown in reverse order.

#include "component_handler.h"
#include "connection_proxy.h"
#include "host_application.h"
#include "module.h"
#include "parameter_changes.h"

#include "sdk/vst3/iaudioprocessor.h"
#include "sdk/vst3/icomponent.h"
#include "sdk/vst3/idataexchange.h"
#include "sdk/vst3/ieditcontroller.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qzhost {

struct HostOptions {
    // The host context answers IDataExchangeHandler; without it the plug-in falls back to messages.
    bool offerDataExchange = true;
};

struct ParameterEntry {
    ParamID id = 0;
    std::string title;
    std::string shortTitle;
    std::string units;
    int32 stepCount = 0;
    ParamValue defaultValue = 0;
    int32 unitId = 0;
    int32 flags = 0;
};

// Channel buffers for one input and one output bus.
class AudioBuffers {
public:
    AudioBuffers(int32 channels, int32 frames);
    float* in(int32 channel) { return inputs_[size_t(channel)].data(); }
    float* out(int32 channel) { return outputs_[size_t(channel)].data(); }
    float* const* inputs() { return inPointers_.data(); }
    float* const* outputs() { return outPointers_.data(); }
    int32 channels() const { return int32(inputs_.size()); }
    int32 frames() const { return frames_; }

private:
    int32 frames_;
    std::vector<std::vector<float>> inputs_;
    std::vector<std::vector<float>> outputs_;
    std::vector<float*> inPointers_;
    std::vector<float*> outPointers_;
};

class PluginInstance {
public:
    // Null on failure, with the reason in `error`.
    static std::unique_ptr<PluginInstance> create(Module& module, const HostOptions& options, std::string& error);
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    IComponent* component() const { return component_.get(); }
    IAudioProcessor* processor() const { return processor_.get(); }
    IEditController* controller() const { return controller_.get(); }
    HostApplication& host() { return *host_; }
    ComponentHandler& handler() { return *handler_; }
    ConnectionProxy& componentProxy() { return *componentProxy_; }
    ConnectionProxy& controllerProxy() { return *controllerProxy_; }

    // Bus arrangement (the same on input and output), processing set-up (32-bit samples) and bus
    // activation. Only while inactive.
    bool setup(double sampleRate, int32 maxBlock, int32 channels, int32 processMode = kRealtime);
    // setActive(true) and setProcessing(true).
    bool activate();
    // setProcessing(false) and setActive(false).
    void deactivate();
    // What a host does on a latency change: deactivate, activate again.
    bool restart();
    bool active() const { return active_; }
    int32 channels() const { return channels_; }
    double sampleRate() const { return setup_.sampleRate; }

    // One block through bus 0 in and out; `in` and `out` may be the same buffers. The input
    // changes go with it and are cleared afterwards; the output changes hold what it reported.
    tresult process(float* const* in, float* const* out, int32 numSamples);
    tresult process(AudioBuffers& buffers, int32 numSamples);
    // A block of 0 samples with no buses: parameter changes only.
    tresult flush();
    ParameterChanges& inputChanges() { return *inputChanges_; }
    ParameterChanges& outputChanges() { return *outputChanges_; }
    // The transport passed with each block; null context when disabled.
    ProcessContext& processContext() { return context_; }
    void setProcessContextEnabled(bool enabled) { contextEnabled_ = enabled; }

    uint32 latency() const { return processor_->getLatencySamples(); }
    uint32 tail() const { return processor_->getTailSamples(); }

    // An automation change from the host: the controller's value, and the processor's with the
    // next block.
    void setParameter(ParamID id, ParamValue normalized);

    std::vector<ParameterEntry> parameters() const;
    std::string displayString(ParamID id, ParamValue normalized) const;

    struct State {
        std::vector<char> component;
        std::vector<char> controller;
    };
    // False when either side refused.
    bool saveState(State& state) const;
    // Component state to the processor and to the controller, then the controller's own.
    bool restoreState(const State& state);

    // Main-thread work: blocks sent through the data exchange, platform timers and messages.
    void pump();
    void pumpFor(std::chrono::milliseconds duration);
    // Pumps until `done` is true or the time is up; returns `done`'s last answer.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

private:
    PluginInstance() = default;
    bool build(Module& module, const HostOptions& options, std::string& error);

    IPtr<HostApplication> host_;
    IPtr<ComponentHandler> handler_;
    IPtr<IComponent> component_;
    IPtr<IAudioProcessor> processor_;
    IPtr<IEditController> controller_;
    bool controllerInitialized_ = false;
    bool componentInitialized_ = false;
    bool singleComponent_ = false;
    IPtr<ConnectionProxy> componentProxy_;
    IPtr<ConnectionProxy> controllerProxy_;
    bool connected_ = false;
    IPtr<IDataExchangeReceiver> receiver_;

    ProcessSetup setup_{};
    int32 channels_ = 0;
    bool setUp_ = false;
    bool active_ = false;
    bool processing_ = false;

    IPtr<ParameterChanges> inputChanges_;
    IPtr<ParameterChanges> outputChanges_;
    ProcessContext context_{};
    bool contextEnabled_ = true;
    std::vector<float*> inPointers_;
    std::vector<float*> outPointers_;
};

} // namespace qzhost
