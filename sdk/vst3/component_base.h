#pragma once
// Shared base of the processing component and the edit controller: the host context and the
// connection to the peer, with messages through it.

#include "sdk/vst3/fobject.h"
#include "sdk/vst3/ihostapplication.h"
#include "sdk/vst3/imessage.h"
#include "sdk/vst3/ipluginbase.h"

namespace Steinberg::Vst {

class ComponentBase : public FObject, public IPluginBase, public IConnectionPoint {
public:
    ComponentBase() = default;
    ~ComponentBase() override = default;

    // Keeps the context; a second call while one is held gives kResultFalse.
    tresult PLUGIN_API initialize(FUnknown* context) override;
    // Drops the context and, when still connected, disconnects from the peer.
    tresult PLUGIN_API terminate() override;

    tresult PLUGIN_API connect(IConnectionPoint* other) override;
    // Only the stored peer can be disconnected.
    tresult PLUGIN_API disconnect(IConnectionPoint* other) override;
    // "TextMessage" with a "Text" attribute goes to receiveText; anything else: kResultFalse.
    tresult PLUGIN_API notify(IMessage* message) override;

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return FObject::addRef(); }
    uint32 PLUGIN_API release() override { return FObject::release(); }

    FUnknown* getHostContext() const { return hostContext.get(); }
    IConnectionPoint* getPeer() const { return peerConnection.get(); }

    // A new message from the host (owned by the caller), or null without a host application.
    IMessage* allocateMessage() const;
    // Sent at once on the calling thread; kResultFalse without a message or a peer.
    tresult sendMessage(IMessage* message) const;
    // "TextMessage" with the text as "Text" (cut to 255 UTF-16 units).
    tresult sendTextMessage(const char8* text) const;
    // A message with an id and nothing else.
    tresult sendMessageID(const char8* messageID) const;
    virtual tresult receiveText(const char8* text) { return kResultOk; }

    static FClassID getFClassID() { return "ComponentBase"; }
    FClassID isA() const override { return ComponentBase::getFClassID(); }
    bool isA(FClassID s) const override { return isTypeOf(s, false); }
    bool isTypeOf(FClassID s, bool askBaseClass = true) const override
    {
        return classIDsEqual(s, ComponentBase::getFClassID()) || (askBaseClass && FObject::isTypeOf(s, true));
    }

protected:
    IPtr<FUnknown> hostContext;
    IPtr<IConnectionPoint> peerConnection;
};

} // namespace Steinberg::Vst
