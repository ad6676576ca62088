/*
 * Holds the two links a plug-in part has to the outside, the host context and one connected peer,
 * and passes messages over them. Sending asks the host for an empty message, fills it in and calls
 * the peer's notify directly; the peer's answer becomes the result. Incoming text takes the
 * opposite way, from notify through a string conversion to receiveText. Messages can thus be
 * created only between initialize and terminate, and sent only while a peer is connected.
 */
#include "sdk/vst3/component_base.h"

#include "sdk/vst3/string_convert.h"

#include <algorithm>

namespace Steinberg::Vst {

tresult PLUGIN_API ComponentBase::initialize(FUnknown* context)
{
    if (hostContext)
        return kResultFalse;
    hostContext = context;
    return kResultOk;
}

tresult PLUGIN_API ComponentBase::terminate()
{
    hostContext.reset();
    // The reference moves to a local, which holds the peer until its disconnect has returned.
    if (IPtr<IConnectionPoint> peer = std::move(peerConnection))
        peer->disconnect(this);
    return kResultOk;
}

tresult PLUGIN_API ComponentBase::connect(IConnectionPoint* other)
{
    if (!other)
        return kInvalidArgument;
    // One peer at a time: the present one has to be disconnected before another is accepted.
    if (peerConnection)
        return kResultFalse;
    peerConnection = other;
    return kResultOk;
}

tresult PLUGIN_API ComponentBase::disconnect(IConnectionPoint* other)
{
    if (peerConnection && other == peerConnection.get()) {
        peerConnection.reset();
        return kResultOk;
    }
    return kResultFalse;
}

tresult PLUGIN_API ComponentBase::notify(IMessage* message)
{
    if (!message)
        return kInvalidArgument;
    if (FIDStringsEqual(message->getMessageID(), "TextMessage")) {
        IAttributeList* attributes = message->getAttributes();
        TChar text[256] = {};
        // The size is passed in bytes, 512 for these 256 units, not as a character count.
        if (attributes && attributes->getString("Text", text, sizeof(text)) == kResultOk) {
            text[255] = 0;
            return receiveText(StringConvert::convert(text).c_str());
        }
    }
    return kResultFalse;
}

tresult PLUGIN_API ComponentBase::queryInterface(const TUID iid, void** obj)
{
    if (obj && iid &&
        (answerInterface<IPluginBase>(this, iid, obj) || answerInterface<IConnectionPoint>(this, iid, obj)))
        return kResultOk;
    return FObject::queryInterface(iid, obj);
}

IMessage* ComponentBase::allocateMessage() const
{
    auto host = queryInterfaceOf<IHostApplication>(hostContext.get());
    if (!host)
        return nullptr;
    TUID cid;
    TUID iid;
    std::memcpy(cid, IMessage::iid.bytes, sizeof(TUID));
    std::memcpy(iid, IMessage::iid.bytes, sizeof(TUID));
    void* obj = nullptr;
    if (host->createInstance(cid, iid, &obj) != kResultOk)
        return nullptr;
    // The cast holds because the object was requested by IMessage's own interface id.
    return static_cast<IMessage*>(obj);
}

tresult ComponentBase::sendMessage(IMessage* message) const
{
    if (!message || !peerConnection)
        return kResultFalse;
    return peerConnection->notify(message);
}

tresult ComponentBase::sendTextMessage(const char8* text) const
{
    // The reference handed out by allocateMessage is taken over here, so it is released on every
    // return.
    auto message = owned(allocateMessage());
    if (!message)
        return kResultFalse;
    message->setMessageID("TextMessage");
    std::u16string wide = StringConvert::convert(std::string(text ? text : ""));
    // 255 units plus the terminator fill the 256-unit buffer that notify reads into; a 300-unit
    // text loses its last 45.
    if (wide.size() > 255)
        wide.resize(255);
    if (IAttributeList* attributes = message->getAttributes())
        attributes->setString("Text", wide.c_str());
    return sendMessage(message);
}

tresult ComponentBase::sendMessageID(const char8* messageID) const
{
    auto message = owned(allocateMessage());
    if (!message)
        return kResultFalse;
    message->setMessageID(messageID);
    return sendMessage(message);
}

} // namespace Steinberg::Vst
