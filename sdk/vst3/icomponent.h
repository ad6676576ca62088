/*
 * Declares the host's view of a processing component: it can enumerate and activate buses, switch
 * the whole component on or off and save or restore its state. Buses are addressed by media type,
 * direction and an index below the getBusCount result for that pair; getBusInfo describes one of
 * them in a BusInfo.
 */
#pragma once
// The processing component: buses, activation and state.

#include "sdk/vst3/ibstream.h"
#include "sdk/vst3/ipluginbase.h"

namespace Steinberg::Vst {

// kNumMediaTypes is the count, usable as a loop bound, not a type.
enum MediaTypes : int32 { kAudio = 0, kEvent = 1, kNumMediaTypes = 2 };
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
// Main buses come before aux (side-chain) buses.
enum BusTypes : int32 { kMain = 0, kAux = 1 };
enum IoModes : int32 { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };

struct BusInfo {
    enum BusFlags : uint32 { kDefaultActive = 1 << 0, kIsControlVoltage = 1 << 1 };

    MediaType mediaType = 0;
    BusDirection direction = 0;
    int32 channelCount = 0; // event buses: the number of MIDI channels
    String128 name = {};
    BusType busType = 0;
    uint32 flags = 0;
};

struct RoutingInfo {
    MediaType mediaType = 0;
    int32 busIndex = 0;
    int32 channel = 0; // -1: all channels
};

// Three int32 fields put name at 12; its 128 two-byte characters end at 268, and two more fields
// make 276.
static_assert(sizeof(BusInfo) == 276 && alignof(BusInfo) == 4);
static_assert(offsetof(BusInfo, direction) == 4 && offsetof(BusInfo, channelCount) == 8 &&
              offsetof(BusInfo, name) == 12 && offsetof(BusInfo, busType) == 268 &&
              offsetof(BusInfo, flags) == 272);
static_assert(sizeof(RoutingInfo) == 12 && offsetof(RoutingInfo, busIndex) == 4 &&
              offsetof(RoutingInfo, channel) == 8);

// These methods follow those of IPluginBase in the method table, so their order is part of the
// contract.
class IComponent : public IPluginBase {
public:
    virtual tresult PLUGIN_API getControllerClassId(TUID classId) = 0;
    virtual tresult PLUGIN_API setIoMode(IoMode mode) = 0;
    virtual int32 PLUGIN_API getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult PLUGIN_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    // inInfo is the question and outInfo the answer.
    virtual tresult PLUGIN_API getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult PLUGIN_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult PLUGIN_API setActive(TBool state) = 0;
    virtual tresult PLUGIN_API setState(IBStream* state) = 0;
    virtual tresult PLUGIN_API getState(IBStream* state) = 0;

    static constexpr Uid iid = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
};

} // namespace Steinberg::Vst
