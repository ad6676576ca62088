#pragma once
// The object a host puts between the component and the controller: each side connects to a proxy
// that passes messages on to the other side, and only on the host's main thread.

#include "host_object.h"

#include "sdk/vst3/imessage.h"

#include <atomic>
#include <thread>

namespace qzhost {

using namespace Steinberg::Vst;

class ConnectionProxy : public HostObject<IConnectionPoint> {
public:
    // `source` is the plug-in side that talks through this proxy.
    explicit ConnectionProxy(IConnectionPoint* source);

    // Connects the source to this proxy and routes its messages to `other`.
    tresult PLUGIN_API connect(IConnectionPoint* other) override;
    tresult PLUGIN_API disconnect(IConnectionPoint* other) override;
    tresult PLUGIN_API notify(IMessage* message) override;

    // Breaks the link from the host side: the source is told to disconnect from the proxy.
    tresult disconnectSource();

    int messagesPassed() const { return passed_; }
    int messagesDropped() const { return dropped_; }

private:
    IPtr<IConnectionPoint> source_;
    IPtr<IConnectionPoint> destination_;
    std::thread::id mainThread_ = std::this_thread::get_id();
    std::atomic<int> passed_{0};
    std::atomic<int> dropped_{0};
};

} // namespace qzhost
