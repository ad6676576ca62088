/*
 * Stores a bus's name, type and flags and copies them out on request, with the audio and event
 * variants setting the channel count before they hand over to the shared part.
 */
#include "sdk/vst3/bus.h"

#include <algorithm>

namespace Steinberg::Vst {

Bus::Bus(const TChar* name, BusType busType, int32 flags) : busType(busType), flags(flags)
{
    setName(name);
}

void Bus::setName(const TChar* newName)
{
    name = newName ? std::u16string(newName) : std::u16string();
}

bool Bus::getInfo(BusInfo& info)
{
    // Zeroing the whole array first leaves a terminator and no stale characters behind a shorter
    // name.
    std::fill(std::begin(info.name), std::end(info.name), TChar(0));
    // Always terminated: a name of 128 or more units is cut to 127.
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 127), info.name);
    info.busType = busType;
    info.flags = static_cast<uint32>(flags);
    return true;
}

AudioBus::AudioBus(const TChar* name, BusType busType, int32 flags, SpeakerArrangement arr)
    : Bus(name, busType, flags), speakerArr(arr)
{
}

bool AudioBus::getInfo(BusInfo& info)
{
    info.channelCount = SpeakerArr::getChannelCount(speakerArr);
    return Bus::getInfo(info);
}

EventBus::EventBus(const TChar* name, BusType busType, int32 flags, int32 channelCount)
    : Bus(name, busType, flags), channelCount(channelCount)
{
}

bool EventBus::getInfo(BusInfo& info)
{
    info.channelCount = channelCount;
    return Bus::getInfo(info);
}

Bus* BusList::getBus(int32 index) const
{
    // The sign is tested before the cast to an unsigned index; with two buses, 0 and 1 pass while
    // -1 and 2 give null.
    if (index < 0 || index >= static_cast<int32>(size()))
        return nullptr;
    return (*this)[static_cast<std::size_t>(index)].get();
}

} // namespace Steinberg::Vst
