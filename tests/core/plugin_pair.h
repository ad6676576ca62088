#pragma once
// A processor and a controller made in this program and joined the way a host joins them: one
// host context, connection proxies between them, the controller as receiver of the data
// exchange, a component handler. Lets tests reach both objects directly.

#include "core/controller.h"
#include "core/processor.h"

#include "component_handler.h"
#include "connection_proxy.h"
#include "host_application.h"
#include "parameter_changes.h"
#include "temporary_profile.h"

#include <chrono>
#include <vector>

namespace qztest {

class PluginPair {
public:
    explicit PluginPair(bool offerDataExchange = true);
    ~PluginPair();

    // Stereo or mono buses, 32-bit set-up and activation.
    void start(double sampleRate = 48000.0, int channels = 2);
    void stop();

    // One block through bus 0; the input changes go with it.
    void process(std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out,
                 Steinberg::Vst::ProcessContext* context = nullptr);

    // Main-thread work: data-exchange delivery and the platform's timers.
    void pump();
    void pumpFor(std::chrono::milliseconds duration);

    // First, so the controller never sees the real user's profile.
    qzhost::TemporaryProfile profile;
    Steinberg::IPtr<qzhost::HostApplication> host;
    Steinberg::IPtr<qzhost::ComponentHandler> handler;
    Steinberg::IPtr<VarnossQZ::VarnossQZProcessor> processor;
    Steinberg::IPtr<VarnossQZ::VarnossQZController> controller;
    Steinberg::IPtr<qzhost::ConnectionProxy> processorProxy;
    Steinberg::IPtr<qzhost::ConnectionProxy> controllerProxy;
    Steinberg::IPtr<qzhost::ParameterChanges> inputChanges;
    Steinberg::IPtr<qzhost::ParameterChanges> outputChanges;

private:
    bool active = false;
};

} // namespace qztest
