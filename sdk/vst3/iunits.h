/*
 * Describes how a plug-in exposes a tree of units and their program lists, and how it reports
 * changes to the host. Callers read a count, then fetch entries by index, and use the ids found
 * there in later calls. Units link to their parent and to a program list by id rather than by
 * pointer.
 */
#pragma once
// Units and program lists (plug-in side) and the host's unit handler.

#include "sdk/vst3/ibstream.h"

namespace Steinberg::Vst {

inline constexpr UnitID kRootUnitId = 0;
// Distinct from kRootUnitId: 0 names the root itself, while -1 says there is nothing above it.
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;
inline constexpr int32 kAllProgramInvalid = -1;

// The zero defaults mean parent kRootUnitId and program list 0, not "none". A root unit must set
// kNoParentUnitId itself, and a unit without programs kNoProgramListId.
struct UnitInfo {
    UnitID id = 0;
    UnitID parentUnitId = 0;
    String128 name = {};
    ProgramListID programListId = 0;
};

struct ProgramListInfo {
    ProgramListID id = 0;
    String128 name = {};
    int32 programCount = 0;
};

// String128 takes 128 two-byte characters, so the size is 4 + 4 + 256 + 4 = 268 bytes.
static_assert(sizeof(UnitInfo) == 268 && offsetof(UnitInfo, parentUnitId) == 4 && offsetof(UnitInfo, name) == 8 &&
              offsetof(UnitInfo, programListId) == 264);
static_assert(sizeof(ProgramListInfo) == 264 && offsetof(ProgramListInfo, name) == 4 &&
              offsetof(ProgramListInfo, programCount) == 260);

class IUnitInfo : public FUnknown {
public:
    virtual int32 PLUGIN_API getUnitCount() = 0;
    virtual tresult PLUGIN_API getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;
    virtual int32 PLUGIN_API getProgramListCount() = 0;
    virtual tresult PLUGIN_API getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;
    // The array parameter is really a pointer, so the callee must keep to 128 characters,
    // terminator included.
    virtual tresult PLUGIN_API getProgramName(ProgramListID listId, int32 programIndex, String128 name) = 0;
    virtual tresult PLUGIN_API getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                              String128 attributeValue) = 0;
    virtual tresult PLUGIN_API hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
    virtual tresult PLUGIN_API getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                                   String128 name) = 0;
    virtual UnitID PLUGIN_API getSelectedUnit() = 0;
    virtual tresult PLUGIN_API selectUnit(UnitID unitId) = 0;
    virtual tresult PLUGIN_API getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                            UnitID& unitId) = 0;
    virtual tresult PLUGIN_API setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;

    static constexpr Uid iid = makeUid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
};

class IUnitHandler : public FUnknown {
public:
    virtual tresult PLUGIN_API notifyUnitSelection(UnitID unitId) = 0;
    virtual tresult PLUGIN_API notifyProgramListChange(ProgramListID listId, int32 programIndex) = 0;

    static constexpr Uid iid = makeUid(0x4B5147F8, 0x4654486B, 0x8DAB30BA, 0x163A3C56);
};

// A separate interface with its own iid leaves the vtable of IUnitHandler unchanged.
class IUnitHandler2 : public FUnknown {
public:
    virtual tresult PLUGIN_API notifyUnitByBusChange() = 0;

    static constexpr Uid iid = makeUid(0xF89F8CDF, 0x699E4BA5, 0x96AAC9A4, 0x81452B01);
};

} // namespace Steinberg::Vst
