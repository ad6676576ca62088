/*
 * Acts as the host context a plug-in queries for interfaces, the host name and new message
 * objects. Queries are tried on this object first and then on the platform run loop, if there is
 * one. The data exchange calls are forwarded unchanged to dataExchange_, which holds all queue
 * state.
 */
#include "host_application.h"

#include "main_loop.h"
#include "messages.h"

#include <cstring>

namespace qzhost {

HostApplication::HostApplication(bool offerDataExchange) : offerDataExchange_(offerDataExchange) {}

tresult PLUGIN_API HostApplication::queryInterface(const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    // This test must precede answerOwn, so that a host built without data exchange hides the
    // interface and the plug-in sees it as unsupported.
    if (iidEqual(iid, IDataExchangeHandler::iid) && !offerDataExchange_)
        return kNoInterface;
    if (answerOwn(iid, obj))
        return kResultOk;
    if (FUnknown* loop = platformRunLoop())
        return loop->queryInterface(iid, obj);
    return kNoInterface;
}

tresult PLUGIN_API HostApplication::getName(String128 name)
{
    if (!name)
        return kInvalidArgument;
    const char16_t text[] = u"qzhost";
    // The parameter is really a pointer, so the size comes from the type String128. The copy then
    // takes 14 bytes: six characters and the terminator, two bytes each.
    std::memset(name, 0, sizeof(String128));
    std::memcpy(name, text, sizeof text);
    return kResultOk;
}

tresult PLUGIN_API HostApplication::createInstance(TUID cid, TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    // Class and interface IDs must both match; a mixed pair ends in kResultFalse with a null
    // result. The cast makes the void pointer hold the address of the requested interface.
    if (iidEqual(cid, IMessage::iid) && iidEqual(iid, IMessage::iid)) {
        *obj = static_cast<IMessage*>(new Message);
        return kResultOk;
    }
    if (iidEqual(cid, IAttributeList::iid) && iidEqual(iid, IAttributeList::iid)) {
        *obj = static_cast<IAttributeList*>(new AttributeList);
        return kResultOk;
    }
    return kResultFalse;
}

tresult PLUGIN_API HostApplication::openQueue(IAudioProcessor* processor, uint32 blockSize, uint32 numBlocks,
                                              uint32 alignment, DataExchangeUserContextID userContextID,
                                              DataExchangeQueueID* outID)
{
    return dataExchange_.openQueue(processor, blockSize, numBlocks, alignment, userContextID, outID);
}

tresult PLUGIN_API HostApplication::closeQueue(DataExchangeQueueID queueID)
{
    return dataExchange_.closeQueue(queueID);
}

tresult PLUGIN_API HostApplication::lockBlock(DataExchangeQueueID queueId, DataExchangeBlock* block)
{
    return dataExchange_.lockBlock(queueId, block);
}

tresult PLUGIN_API HostApplication::freeBlock(DataExchangeQueueID queueId, DataExchangeBlockID blockID,
                                              TBool sendToController)
{
    return dataExchange_.freeBlock(queueId, blockID, sendToController);
}

} // namespace qzhost
