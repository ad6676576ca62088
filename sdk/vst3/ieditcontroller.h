/*
 * Declares the binary contract between a plug-in's edit controller and the host that shows and
 * automates its parameters. The host reads ParameterInfo records by index, then addresses each
 * parameter by the id found there, with values passed in normalized form. Edits made in the
 * plug-in's view travel the other way, through the component handler given to setComponentHandler.
 * Since both sides are built separately, method order, struct layout and flag values must stay as
 * they are.
 */
#pragma once
// The edit controller: parameters, state of the editor side, the editor view; and the host's
// component handler that receives edits from it.

#include "sdk/vst3/ibstream.h"
#include "sdk/vst3/ipluginbase.h"

namespace Steinberg {
class IPlugView;
}

namespace Steinberg::Vst {

struct ParameterInfo {
    enum ParameterFlags : int32 {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        // The bits are not contiguous: this one is 32768 and kIsBypass is 65536, which no longer
        // fits in 16 bits, so flags has to stay an int32.
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16
    };

    ParamID id = 0;
    String128 title = {};
    String128 shortTitle = {};
    String128 units = {};
    int32 stepCount = 0; // 0 continuous, 1 toggle, n discrete steps (max - min)
    ParamValue defaultNormalizedValue = 0;
    UnitID unitId = 0;
    int32 flags = 0;
};

// Worked out: a 4-byte id plus three 256-byte strings puts stepCount at 772; its 4 bytes end at
// 776, already a multiple of 8, so the double needs no padding. Two more int32 fields end the
// struct at 792.
static_assert(sizeof(ParameterInfo) == 792 && alignof(ParameterInfo) == 8);
static_assert(offsetof(ParameterInfo, title) == 4 && offsetof(ParameterInfo, shortTitle) == 260 &&
              offsetof(ParameterInfo, units) == 516 && offsetof(ParameterInfo, stepCount) == 772 &&
              offsetof(ParameterInfo, defaultNormalizedValue) == 776 && offsetof(ParameterInfo, unitId) == 784 &&
              offsetof(ParameterInfo, flags) == 788);

// Bits to be combined into the flags argument of restartComponent; for example, changed values
// together with changed latency are 4 | 8 = 12.
enum RestartFlags : int32 {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
    kMidiCCAssignmentChanged = 1 << 5,
    kNoteExpressionChanged = 1 << 6,
    kIoTitlesChanged = 1 << 7,
    kPrefetchableSupportChanged = 1 << 8,
    kRoutingInfoChanged = 1 << 9,
    kKeyswitchChanged = 1 << 10,
    kParamIDMappingChanged = 1 << 11
};

enum KnobModes : int32 { kCircularMode = 0, kRelativCircularMode = 1, kLinearMode = 2 };

namespace ViewType {
inline constexpr CString kEditor = "editor";
}

// Implemented by the host; every call comes from the UI thread.
class IComponentHandler : public FUnknown {
public:
    // A gesture is one beginEdit, any number of performEdit calls and one endEdit, all with the
    // same id, so the host can record it as a single automation pass.
    virtual tresult PLUGIN_API beginEdit(ParamID id) = 0;
    virtual tresult PLUGIN_API performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult PLUGIN_API endEdit(ParamID id) = 0;
    virtual tresult PLUGIN_API restartComponent(int32 flags) = 0;

    static constexpr Uid iid = makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
};

class IComponentHandler2 : public FUnknown {
public:
    virtual tresult PLUGIN_API setDirty(TBool state) = 0;
    virtual tresult PLUGIN_API requestOpenEditor(FIDString name) = 0;
    virtual tresult PLUGIN_API startGroupEdit() = 0;
    virtual tresult PLUGIN_API finishGroupEdit() = 0;

    static constexpr Uid iid = makeUid(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
};

class IEditController : public IPluginBase {
public:
    // Receives the processor component's state, so the controller can match its parameter values
    // to it; setState and getState carry the controller's own data.
    virtual tresult PLUGIN_API setComponentState(IBStream* state) = 0;
    virtual tresult PLUGIN_API setState(IBStream* state) = 0;
    virtual tresult PLUGIN_API getState(IBStream* state) = 0;
    virtual int32 PLUGIN_API getParameterCount() = 0;
    // paramIndex runs from 0 to getParameterCount() - 1 and is not a ParamID.
    virtual tresult PLUGIN_API getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    virtual tresult PLUGIN_API getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
    virtual tresult PLUGIN_API getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
    virtual ParamValue PLUGIN_API normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue PLUGIN_API plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue PLUGIN_API getParamNormalized(ParamID id) = 0;
    // Updates the controller's (and the UI's) value only; never echoed back to the host.
    virtual tresult PLUGIN_API setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult PLUGIN_API setComponentHandler(IComponentHandler* handler) = 0;
    // name is ViewType::kEditor; the view must not outlive the controller.
    virtual IPlugView* PLUGIN_API createView(FIDString name) = 0;

    static constexpr Uid iid = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
};

class IEditController2 : public FUnknown {
public:
    virtual tresult PLUGIN_API setKnobMode(KnobMode mode) = 0;
    // With onlyCheck true the call only asks whether help exists and opens nothing.
    virtual tresult PLUGIN_API openHelp(TBool onlyCheck) = 0;
    virtual tresult PLUGIN_API openAboutBox(TBool onlyCheck) = 0;

    static constexpr Uid iid = makeUid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
};

} // namespace Steinberg::Vst
