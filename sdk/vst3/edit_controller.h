/*
 * Declares a controller that works as it stands and leaves virtual methods for a plug-in to
 * replace; state, view and help calls have neutral defaults. The host calls in through the
 * interface methods, and the plug-in calls out through the edit and notify methods. Units and
 * program lists are reference counted and held from the time they are added until terminate.
 * Program data lies in parallel vectors that share one program index. Run-time type checks compare
 * class-name strings and climb to the base class when asked.
 */
#pragma once
// Base of an edit controller: the parameter list, the host's component handler and the editor
// hooks; EditControllerEx1 adds units and program lists.

#include "sdk/vst3/component_base.h"
#include "sdk/vst3/ieditcontroller.h"
#include "sdk/vst3/iunits.h"
#include "sdk/vst3/parameters.h"

#include <map>
#include <string>
#include <vector>

namespace Steinberg::Vst {

class EditorView;

// FUnknown is inherited by several routes, so queryInterface, addRef and release are overridden
// here to give them one behaviour and one reference count, that of FObject.
class EditController : public ComponentBase, public IEditController, public IEditController2 {
public:
    EditController();
    ~EditController() override = default;

    // Declared again so that a call through ComponentBase or through IEditController ends in the
    // same method.
    tresult PLUGIN_API initialize(FUnknown* context) override { return ComponentBase::initialize(context); }
    // Removes the parameters and releases the handlers, then the base's terminate.
    tresult PLUGIN_API terminate() override;

    // A plug-in with state to save or restore overrides these three; until then the stream is not
    // touched.
    tresult PLUGIN_API setComponentState(IBStream* state) override { return kNotImplemented; }
    tresult PLUGIN_API setState(IBStream* state) override { return kNotImplemented; }
    tresult PLUGIN_API getState(IBStream* state) override { return kNotImplemented; }
    // Indexes for getParameterInfo run from 0 to this count minus one. They are positions, not
    // parameter ids.
    int32 PLUGIN_API getParameterCount() override { return parameters.getParameterCount(); }
    tresult PLUGIN_API getParameterInfo(int32 paramIndex, ParameterInfo& info) override;
    tresult PLUGIN_API getParamStringByValue(ParamID tag, ParamValue valueNormalized, String128 string) override;
    tresult PLUGIN_API getParamValueByString(ParamID tag, TChar* string, ParamValue& valueNormalized) override;
    // An unknown id gives the value back unchanged.
    ParamValue PLUGIN_API normalizedParamToPlain(ParamID tag, ParamValue valueNormalized) override;
    ParamValue PLUGIN_API plainParamToNormalized(ParamID tag, ParamValue plainValue) override;
    // 0 for an unknown id.
    ParamValue PLUGIN_API getParamNormalized(ParamID tag) override;
    tresult PLUGIN_API setParamNormalized(ParamID tag, ParamValue value) override;
    tresult PLUGIN_API setComponentHandler(IComponentHandler* handler) override;
    // Null tells the host there is no editor; a plug-in that has one overrides this and returns a
    // view.
    IPlugView* PLUGIN_API createView(FIDString name) override { return nullptr; }

    // The knob mode is shared by every controller of the module.
    tresult PLUGIN_API setKnobMode(KnobMode mode) override;
    // One answer serves both uses: with onlyCheck the host asks whether help exists, without it
    // the host wants it opened.
    tresult PLUGIN_API openHelp(TBool onlyCheck) override { return kResultFalse; }
    tresult PLUGIN_API openAboutBox(TBool onlyCheck) override { return kResultFalse; }
    static KnobMode getHostKnobMode() { return hostKnobMode; }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return FObject::addRef(); }
    uint32 PLUGIN_API release() override { return FObject::release(); }

    // Edits reported to the host; the controller's own value is not touched. kResultFalse
    // without a handler.
    tresult beginEdit(ParamID tag);
    // Takes the normalized value, from 0 to 1; convert a plain value with plainParamToNormalized
    // first.
    tresult performEdit(ParamID tag, ParamValue valueNormalized);
    tresult endEdit(ParamID tag);
    // Through IComponentHandler2; kNotImplemented when the host does not offer it.
    tresult startGroupEdit();
    // Pairs with startGroupEdit; the host is meant to treat the edits made in between as happening
    // at one moment.
    tresult finishGroupEdit();
    tresult setDirty(TBool state);
    tresult requestOpenEditor(FIDString name = ViewType::kEditor);

    // The one lookup by id behind the conversion, text and value methods. Override it to serve
    // parameters kept elsewhere; null stands for an unknown id.
    virtual Parameter* getParameterObject(ParamID tag) { return parameters.getParameter(tag); }
    tresult getParameterInfoByTag(ParamID tag, ParameterInfo& info);
    // A borrowed pointer, null before setComponentHandler and after terminate; take a reference to
    // keep it longer.
    IComponentHandler* getComponentHandler() const { return componentHandler.get(); }

    // Editor notifications from EditorView; nothing by default.
    virtual void editorAttached(EditorView* editor) {}
    virtual void editorRemoved(EditorView* editor) {}
    virtual void editorDestroyed(EditorView* editor) {}

    static FClassID getFClassID() { return "EditController"; }
    FClassID isA() const override { return EditController::getFClassID(); }
    // Matches the exact class only. On an EditControllerEx1 object, isA("EditController") is
    // false, while isTypeOf("EditController") misses the object's own name, asks the base and
    // returns true.
    bool isA(FClassID s) const override { return isTypeOf(s, false); }
    bool isTypeOf(FClassID s, bool askBaseClass = true) const override
    {
        return classIDsEqual(s, EditController::getFClassID()) || (askBaseClass && ComponentBase::isTypeOf(s, true));
    }

protected:
    ParameterContainer parameters;
    IPtr<IComponentHandler> componentHandler;
    // Follows componentHandler and is replaced with it in setComponentHandler; do not set it
    // alone.
    IPtr<IComponentHandler2> componentHandler2;

    static KnobMode hostKnobMode;
};

class ProgramList;

// One node of the unit tree. Parent and program list are named by id and not by pointer, so units
// and lists can be added in any order.
class Unit : public FObject {
public:
    Unit(const TChar* name, UnitID unitId, UnitID parentUnitId = kRootUnitId,
         ProgramListID programListId = kNoProgramListId);
    explicit Unit(const UnitInfo& info);

    const UnitInfo& getInfo() const { return info; }
    UnitID getID() const { return info.id; }
    // The controller finds units by position, so a new id needs no index update there; units that
    // name the old id as parent are not adjusted.
    void setID(UnitID newID) { info.id = newID; }
    const TChar* getName() const { return info.name; }
    void setName(const TChar* newName);
    ProgramListID getProgramListID() const { return info.programListId; }
    void setProgramListID(ProgramListID newID) { info.programListId = newID; }

    static FClassID getFClassID() { return "Unit"; }
    FClassID isA() const override { return Unit::getFClassID(); }
    bool isTypeOf(FClassID s, bool askBaseClass = true) const override
    {
        return classIDsEqual(s, Unit::getFClassID()) || (askBaseClass && FObject::isTypeOf(s, true));
    }

protected:
    UnitInfo info;
};

// Programs addressed by an index from 0, each with a name and attribute texts. Add them only
// through addProgram, which keeps programCount and the vectors at the same length. The list's id
// has no setter, and the controller's map relies on it staying the same.
class ProgramList : public FObject {
public:
    ProgramList(const TChar* name, ProgramListID listId, UnitID unitId);
    ProgramList(const ProgramList& other);

    const ProgramListInfo& getInfo() const { return info; }
    ProgramListID getID() const { return info.id; }
    const TChar* getName() const { return info.name; }
    int32 getCount() const { return info.programCount; }

    // The new program's index; the program-change parameter, if made, gets the name too.
    virtual int32 addProgram(const TChar* name);
    // False for a bad index or a null attribute id.
    virtual bool setProgramInfo(int32 programIndex, CString attributeId, const TChar* value);
    // kResultFalse for a bad index or an unknown (or empty) attribute.
    virtual tresult getProgramInfo(int32 programIndex, CString attributeId, String128 value);
    // The answer of a plain list, for valid and bad indexes alike; ProgramListWithPitchNames
    // overrides this and getPitchName.
    virtual tresult hasPitchNames(int32 programIndex) { return kResultFalse; }
    virtual tresult getPitchName(int32 programIndex, int16 midiPitch, String128 name) { return kResultFalse; }
    virtual tresult getProgramName(int32 programIndex, String128 name);
    virtual tresult setProgramName(int32 programIndex, const TChar* name);
    // The list's program-change parameter, made on first use; owned by the list.
    virtual Parameter* getParameter();

    static FClassID getFClassID() { return "ProgramList"; }
    FClassID isA() const override { return ProgramList::getFClassID(); }
    bool isTypeOf(FClassID s, bool askBaseClass = true) const override
    {
        return classIDsEqual(s, ProgramList::getFClassID()) || (askBaseClass && FObject::isTypeOf(s, true));
    }

protected:
    ProgramListInfo info;
    UnitID unitId;
    std::vector<std::u16string> programNames;
    std::vector<std::map<std::string, std::u16string>> programInfos;
    // Null until getParameter is first called; addProgram and setProgramName update it only if it
    // exists.
    IPtr<StringListParameter> parameter;
};

// Adds names for single MIDI pitches, useful for drum kits. Setting or removing one calls
// changed(), which the base class's name and attribute setters do not do on the list.
class ProgramListWithPitchNames : public ProgramList {
public:
    ProgramListWithPitchNames(const TChar* name, ProgramListID listId, UnitID unitId);

    bool setPitchName(int32 programIndex, int16 pitch, const TChar* pitchName);
    bool removePitchName(int32 programIndex, int16 pitch);

    int32 addProgram(const TChar* name) override;
    tresult hasPitchNames(int32 programIndex) override;
    tresult getPitchName(int32 programIndex, int16 midiPitch, String128 name) override;

protected:
    // The outer index is the program, the inner key the MIDI pitch; a pitch without a name has no
    // entry. For example, pitchNames[0][36] holding "Kick" names pitch 36 of the first program.
    std::vector<std::map<int16, std::u16string>> pitchNames;
};

// Units and lists do not survive terminate, so a controller that is initialized again must add
// them again.
class EditControllerEx1 : public EditController, public IUnitInfo {
public:
    // Switches on the module's dependents (the update handler).
    EditControllerEx1();
    ~EditControllerEx1() override;

    // Clears units and program lists, then the base's terminate.
    tresult PLUGIN_API terminate() override;

    // Takes ownership. No root unit is added on its own.
    bool addUnit(Unit* unit);
    // Takes ownership and follows the list's changes.
    bool addProgramList(ProgramList* list);
    // Null for an unknown id. The pointer is borrowed: the controller's own reference ends with
    // terminate.
    ProgramList* getProgramList(ProgramListID listId) const;
    // The default index covers the whole list; pass a program index to report one program only.
    tresult notifyProgramListChange(ProgramListID listId, int32 programIndex = kAllProgramInvalid);
    tresult notifyUnitSelection();
    tresult setProgramName(ProgramListID listId, int32 programIndex, const TChar* name);

    int32 PLUGIN_API getUnitCount() override { return static_cast<int32>(units.size()); }
    tresult PLUGIN_API getUnitInfo(int32 unitIndex, UnitInfo& info) override;
    int32 PLUGIN_API getProgramListCount() override { return static_cast<int32>(programLists.size()); }
    tresult PLUGIN_API getProgramListInfo(int32 listIndex, ProgramListInfo& info) override;
    tresult PLUGIN_API getProgramName(ProgramListID listId, int32 programIndex, String128 name) override;
    tresult PLUGIN_API getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                      String128 attributeValue) override;
    tresult PLUGIN_API hasProgramPitchNames(ProgramListID listId, int32 programIndex) override;
    tresult PLUGIN_API getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                           String128 name) override;
    UnitID PLUGIN_API getSelectedUnit() override { return selectedUnit; }
    tresult PLUGIN_API selectUnit(UnitID unitId) override;
    tresult PLUGIN_API getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                    UnitID& unitId) override
    {
        // unitId is left as it was, so callers must check the result; override this to map buses
        // or channels to units.
        return kResultFalse;
    }
    tresult PLUGIN_API setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) override
    {
        // The stream is not read; a plug-in that accepts program data from the host overrides
        // this.
        return kResultFalse;
    }

    // A program list that changed tells the host that all its programs may have changed.
    void PLUGIN_API update(FUnknown* changedUnknown, int32 message) override;

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    // IUnitInfo brings in another FUnknown, so the count is routed to FObject again.
    uint32 PLUGIN_API addRef() override { return FObject::addRef(); }
    uint32 PLUGIN_API release() override { return FObject::release(); }

    static FClassID getFClassID() { return "EditControllerEx1"; }
    FClassID isA() const override { return EditControllerEx1::getFClassID(); }
    bool isA(FClassID s) const override { return isTypeOf(s, false); }
    bool isTypeOf(FClassID s, bool askBaseClass = true) const override
    {
        return classIDsEqual(s, EditControllerEx1::getFClassID()) ||
               (askBaseClass && EditController::isTypeOf(s, true));
    }

protected:
    void removeProgramLists();

    std::vector<IPtr<Unit>> units;
    std::vector<IPtr<ProgramList>> programLists;
    // Maps a list id to its position in programLists. This holds because lists are only appended
    // or all removed at once; taking out a single list would shift the later positions and require
    // rewriting them.
    std::map<ProgramListID, std::size_t> programIndexMap;
    UnitID selectedUnit = kRootUnitId;
};

} // namespace Steinberg::Vst
