#pragma once
// Events (notes and the like) delivered with a processing block. An effect that ignores
// events can treat the payload as opaque bytes.

#include "sdk/vst3/funknown.h"

namespace Steinberg::Vst {

struct Event {
    enum EventFlags : uint16 { kIsLive = 1 << 0, kUserReserved1 = 1 << 14, kUserReserved2 = 1 << 15 };
    enum EventTypes : uint16 {
        kNoteOnEvent = 0,
        kNoteOffEvent = 1,
        kDataEvent = 2,
        kPolyPressureEvent = 3,
        kNoteExpressionValueEvent = 4,
        kNoteExpressionTextEvent = 5,
        kChordEvent = 6,
        kScaleEvent = 7,
        kLegacyMIDICCOutEvent = 65535
    };

    int32 busIndex = 0;
    int32 sampleOffset = 0;
    TQuarterNotes ppqPosition = 0;
    uint16 flags = 0;
    uint16 type = 0;
    // The payload of the event type; its largest member is 24 bytes with 8-byte alignment.
    alignas(8) uint8 payload[24] = {};
};

static_assert(sizeof(Event) == 48 && alignof(Event) == 8);
static_assert(offsetof(Event, sampleOffset) == 4 && offsetof(Event, ppqPosition) == 8 &&
              offsetof(Event, flags) == 16 && offsetof(Event, type) == 18 && offsetof(Event, payload) == 24);

class IEventList : public FUnknown {
public:
    virtual int32 PLUGIN_API getEventCount() = 0;
    virtual tresult PLUGIN_API getEvent(int32 index, Event& e) = 0;
    virtual tresult PLUGIN_API addEvent(Event& e) = 0;

    static constexpr Uid iid = makeUid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
};

} // namespace Steinberg::Vst
