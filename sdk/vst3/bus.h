#pragma once
// Audio and event buses of a component and the lists that own them.

#include "sdk/vst3/fobject.h"
#include "sdk/vst3/icomponent.h"

#include <string>
#include <vector>

namespace Steinberg::Vst {

class Bus : public FObject {
public:
    Bus(const TChar* name, BusType busType, int32 flags);

    // Buses start inactive; the host activates them.
    bool isActive() const { return active; }
    void setActive(bool state) { active = state; }
    void setName(const TChar* newName);
    const std::u16string& getName() const { return name; }
    BusType getBusType() const { return busType; }
    int32 getFlags() const { return flags; }
    void setBusType(BusType newType) { busType = newType; }
    void setFlags(int32 newFlags) { flags = newFlags; }

    // Fills channelCount, name, busType and flags (media type and direction are the list's).
    virtual bool getInfo(BusInfo& info);

    static FClassID getFClassID() { return "Bus"; }
    FClassID isA() const override { return Bus::getFClassID(); }
    bool isA(FClassID s) const override { return isTypeOf(s, false); }
    bool isTypeOf(FClassID s, bool askBaseClass = true) const override
    {
        return classIDsEqual(s, Bus::getFClassID()) || (askBaseClass && FObject::isTypeOf(s, true));
    }

protected:
    std::u16string name;
    BusType busType;
    int32 flags;
    bool active = false;
};

class AudioBus : public Bus {
public:
    AudioBus(const TChar* name, BusType busType, int32 flags, SpeakerArrangement arr);

    SpeakerArrangement getArrangement() const { return speakerArr; }
    void setArrangement(SpeakerArrangement arr) { speakerArr = arr; }
    // The channel count is the arrangement's speaker count.
    bool getInfo(BusInfo& info) override;

    static FClassID getFClassID() { return "AudioBus"; }
    FClassID isA() const override { return AudioBus::getFClassID(); }
    bool isTypeOf(FClassID s, bool askBaseClass = true) const override
    {
        return classIDsEqual(s, AudioBus::getFClassID()) || (askBaseClass && Bus::isTypeOf(s, true));
    }

protected:
    SpeakerArrangement speakerArr;
};

class EventBus : public Bus {
public:
    EventBus(const TChar* name, BusType busType, int32 flags, int32 channelCount);

    // The channel count is the number of MIDI channels.
    bool getInfo(BusInfo& info) override;

    static FClassID getFClassID() { return "EventBus"; }
    FClassID isA() const override { return EventBus::getFClassID(); }
    bool isTypeOf(FClassID s, bool askBaseClass = true) const override
    {
        return classIDsEqual(s, EventBus::getFClassID()) || (askBaseClass && Bus::isTypeOf(s, true));
    }

protected:
    int32 channelCount;
};

// The buses of one media type and direction, owned by the list.
class BusList : public std::vector<IPtr<Bus>> {
public:
    BusList(MediaType type, BusDirection direction) : type(type), direction(direction) {}

    MediaType getType() const { return type; }
    BusDirection getDirection() const { return direction; }
    // The bus at `index`, or null when out of range.
    Bus* getBus(int32 index) const;

private:
    MediaType type;
    BusDirection direction;
};

} // namespace Steinberg::Vst
