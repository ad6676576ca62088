/*
 * Gives objects an atomic reference count, interface queries and change notices. Dependents are
 * registered and told through the module's update handler, under the object's FUnknown pointer;
 * while no handler exists, they are not told. The destructor takes the object out of that handler.
 */
#include "sdk/vst3/fobject.h"

#include "sdk/vst3/fuid.h"
#include "sdk/vst3/update_handler.h"

namespace Steinberg {

namespace {
Uid makeObjectIid()
{
    FUID id;
    id.generate();
    Uid result{};
    id.toTUID(result.bytes);
    return result;
}
} // namespace

// Generated at start-up, so in practice only objects of this module answer to it, which lets
// unknownToObject cast the result.
const Uid FObject::iid = makeObjectIid();

FObject::~FObject()
{
    if (auto* handler = UpdateHandler::instance(false))
        handler->forgetObject(unknownCast(), this);
}

tresult PLUGIN_API FObject::queryInterface(const TUID queried, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    if (!queried)
        return kInvalidArgument;
    if (answerInterface<FUnknown>(static_cast<IDependent*>(this), queried, obj) ||
        answerInterface<IDependent>(this, queried, obj))
        return kResultOk;
    if (iidEqual(queried, FObject::iid)) {
        addRef();
        *obj = this;
        return kResultOk;
    }
    return kNoInterface;
}

uint32 PLUGIN_API FObject::addRef()
{
    return static_cast<uint32>(refCount.fetch_add(1, std::memory_order_relaxed) + 1);
}

uint32 PLUGIN_API FObject::release()
{
    // This memory order makes other threads' earlier writes visible before the last release
    // deletes the object.
    int32 left = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        delete this;
        return 0;
    }
    return static_cast<uint32>(left);
}

FObject* FObject::unknownToObject(FUnknown* unknown)
{
    if (!unknown)
        return nullptr;
    void* obj = nullptr;
    if (unknown->queryInterface(FObject::iid, &obj) != kResultOk || !obj)
        return nullptr;
    auto* object = static_cast<FObject*>(obj);
    // Gives back the reference the query added; the returned pointer lasts only while the caller
    // holds its own.
    object->release();
    return object;
}

void FObject::addDependent(IDependent* dependent)
{
    if (auto* handler = UpdateHandler::instance(false))
        handler->addDependent(unknownCast(), dependent);
}

void FObject::removeDependent(IDependent* dependent)
{
    if (auto* handler = UpdateHandler::instance(false))
        handler->removeDependent(unknownCast(), dependent);
}

void FObject::changed(int32 message)
{
    if (auto* handler = UpdateHandler::instance(false))
        handler->triggerUpdates(unknownCast(), message);
    updateDone(message);
}

void FObject::deferUpdate(int32 message)
{
    auto* handler = UpdateHandler::instance(false);
    // Without dependents there is nothing to defer, so updateDone runs at once.
    if (handler && handler->countDependents(unknownCast()) > 0)
        handler->deferUpdates(unknownCast(), message);
    else
        updateDone(message);
}

} // namespace Steinberg
