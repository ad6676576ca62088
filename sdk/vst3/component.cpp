/*
 * Keeps four bus lists, one for each pairing of audio or event with input or output, and serves
 * queries and changes by type, direction and index. Calls on a single bus first pick a list
 * through getBusList, then a bus through the bounds-checked getBus, so an unknown pair and a bad
 * index end in the same error. Buses stay listed until they are removed, at the latest in
 * terminate.
 */
#include "sdk/vst3/component.h"

namespace Steinberg::Vst {

Component::Component() = default;

tresult PLUGIN_API Component::terminate()
{
    removeAllBusses();
    return ComponentBase::terminate();
}

tresult PLUGIN_API Component::getControllerClassId(TUID classID)
{
    if (!classID)
        return kInvalidArgument;
    // False until setControllerClass has stored a valid id; classID is then left unwritten.
    if (!controllerClass.isValid())
        return kResultFalse;
    controllerClass.toTUID(classID);
    return kResultTrue;
}

BusList* Component::getBusList(MediaType type, BusDirection dir)
{
    if (type == kAudio)
        return dir == kInput ? &audioInputs : dir == kOutput ? &audioOutputs : nullptr;
    if (type == kEvent)
        return dir == kInput ? &eventInputs : dir == kOutput ? &eventOutputs : nullptr;
    return nullptr;
}

int32 PLUGIN_API Component::getBusCount(MediaType type, BusDirection dir)
{
    BusList* list = getBusList(type, dir);
    return list ? static_cast<int32>(list->size()) : 0;
}

tresult PLUGIN_API Component::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& info)
{
    BusList* list = getBusList(type, dir);
    Bus* bus = list ? list->getBus(index) : nullptr;
    if (!bus)
        return kInvalidArgument;
    // The lookup key supplies these two fields, since the bus itself knows neither; it fills in
    // the rest.
    info.mediaType = type;
    info.direction = dir;
    return bus->getInfo(info) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API Component::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
    BusList* list = getBusList(type, dir);
    Bus* bus = list ? list->getBus(index) : nullptr;
    if (!bus)
        return kInvalidArgument;
    bus->setActive(state != 0);
    return kResultTrue;
}

tresult Component::renameBus(MediaType type, BusDirection dir, int32 index, const TChar* newName)
{
    BusList* list = getBusList(type, dir);
    Bus* bus = list ? list->getBus(index) : nullptr;
    if (!bus)
        return kInvalidArgument;
    // A null name empties the title instead of failing.
    bus->setName(newName);
    return kResultTrue;
}

tresult Component::removeAudioBusses()
{
    // The lists drop their references here, so a raw pointer got from getBus must not be relied on
    // after this call.
    audioInputs.clear();
    audioOutputs.clear();
    return kResultOk;
}

tresult Component::removeEventBusses()
{
    eventInputs.clear();
    eventOutputs.clear();
    return kResultOk;
}

tresult Component::removeAllBusses()
{
    removeAudioBusses();
    removeEventBusses();
    return kResultOk;
}

tresult PLUGIN_API Component::queryInterface(const TUID iid, void** obj)
{
    if (obj && iid && answerInterface<IComponent>(this, iid, obj))
        return kResultOk;
    return ComponentBase::queryInterface(iid, obj);
}

} // namespace Steinberg::Vst
