/*
 * Answers the host's questions about parameters, units and program lists from containers the
 * controller owns, and passes edits the other way to the host's handler. Calls that carry a
 * parameter id go through getParameterObject, so a subclass that overrides it redirects them,
 * while access by index reads the container directly. Program lists are found by id through a map
 * of positions into a vector. A list that calls changed() reaches EditControllerEx1::update
 * through the update handler, and from there the host's IUnitHandler.
 */
#include "sdk/vst3/edit_controller.h"

#include "sdk/vst3/update_handler.h"
#include "sdk/vst3/ustring.h"

#include <algorithm>

namespace Steinberg::Vst {

// Stays circular until a first setKnobMode call; after that the last call on any controller wins.
KnobMode EditController::hostKnobMode = kCircularMode;

EditController::EditController() = default;

tresult PLUGIN_API EditController::terminate()
{
    parameters.removeAll();
    // With both handler pointers cleared, later edit calls return kResultFalse or kNotImplemented
    // instead of reaching the host.
    componentHandler.reset();
    componentHandler2.reset();
    return ComponentBase::terminate();
}

tresult PLUGIN_API EditController::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    Parameter* parameter = parameters.getParameterByIndex(paramIndex);
    if (!parameter)
        return kResultFalse;
    info = parameter->getInfo();
    return kResultTrue;
}

tresult PLUGIN_API EditController::getParamStringByValue(ParamID tag, ParamValue valueNormalized, String128 string)
{
    // Checked before the id, so a null buffer gives kInvalidArgument even for an unknown
    // parameter.
    if (!string)
        return kInvalidArgument;
    Parameter* parameter = getParameterObject(tag);
    if (!parameter)
        return kResultFalse;
    // Formats the caller's value, not the stored one, so the host can ask for text at values the
    // parameter does not hold.
    parameter->toString(valueNormalized, string);
    return kResultTrue;
}

tresult PLUGIN_API EditController::getParamValueByString(ParamID tag, TChar* string, ParamValue& valueNormalized)
{
    if (!string)
        return kInvalidArgument;
    Parameter* parameter = getParameterObject(tag);
    // An unknown id and text the parameter cannot convert give the same kResultFalse.
    if (parameter && parameter->fromString(string, valueNormalized))
        return kResultTrue;
    return kResultFalse;
}

ParamValue PLUGIN_API EditController::normalizedParamToPlain(ParamID tag, ParamValue valueNormalized)
{
    Parameter* parameter = getParameterObject(tag);
    return parameter ? parameter->toPlain(valueNormalized) : valueNormalized;
}

ParamValue PLUGIN_API EditController::plainParamToNormalized(ParamID tag, ParamValue plainValue)
{
    Parameter* parameter = getParameterObject(tag);
    // For an unknown id a plain 440 comes back as 440, so the result is not bound to lie between 0
    // and 1.
    return parameter ? parameter->toNormalized(plainValue) : plainValue;
}

ParamValue PLUGIN_API EditController::getParamNormalized(ParamID tag)
{
    Parameter* parameter = getParameterObject(tag);
    return parameter ? parameter->getNormalized() : 0.0;
}

tresult PLUGIN_API EditController::setParamNormalized(ParamID tag, ParamValue value)
{
    Parameter* parameter = getParameterObject(tag);
    if (!parameter)
        return kResultFalse;
    // No performEdit is made here, because this is the way values come in from the host. An edit
    // from the plug-in's own editor needs both this call and performEdit.
    parameter->setNormalized(value);
    return kResultTrue;
}

tresult PLUGIN_API EditController::setComponentHandler(IComponentHandler* handler)
{
    if (handler == componentHandler.get())
        return kResultTrue;
    componentHandler = handler;
    // Queried from the same object, so both pointers belong to one host handler. A handler without
    // this interface leaves the pointer null, and the group calls then answer kNotImplemented.
    componentHandler2 = queryInterfaceOf<IComponentHandler2>(handler);
    return kResultTrue;
}

tresult PLUGIN_API EditController::setKnobMode(KnobMode mode)
{
    hostKnobMode = mode;
    return kResultTrue;
}

// Opens a gesture: beginEdit, then performEdit for each new value, then endEdit, all with the same
// id. Hosts use the bracket to record automation.
tresult EditController::beginEdit(ParamID tag)
{
    return componentHandler ? componentHandler->beginEdit(tag) : kResultFalse;
}

tresult EditController::performEdit(ParamID tag, ParamValue valueNormalized)
{
    return componentHandler ? componentHandler->performEdit(tag, valueNormalized) : kResultFalse;
}

tresult EditController::endEdit(ParamID tag)
{
    return componentHandler ? componentHandler->endEdit(tag) : kResultFalse;
}

tresult EditController::startGroupEdit()
{
    return componentHandler2 ? componentHandler2->startGroupEdit() : kNotImplemented;
}

tresult EditController::finishGroupEdit()
{
    return componentHandler2 ? componentHandler2->finishGroupEdit() : kNotImplemented;
}

tresult EditController::setDirty(TBool state)
{
    return componentHandler2 ? componentHandler2->setDirty(state) : kNotImplemented;
}

tresult EditController::requestOpenEditor(FIDString name)
{
    return componentHandler2 ? componentHandler2->requestOpenEditor(name) : kNotImplemented;
}

// Searches by id where getParameterInfo takes a position, so it also finds parameters supplied by
// an overridden getParameterObject.
tresult EditController::getParameterInfoByTag(ParamID tag, ParameterInfo& info)
{
    Parameter* parameter = getParameterObject(tag);
    if (!parameter)
        return kResultFalse;
    info = parameter->getInfo();
    return kResultTrue;
}

tresult PLUGIN_API EditController::queryInterface(const TUID iid, void** obj)
{
    // The null checks come first because answerInterface gets both pointers; null arguments and
    // other interface ids are left to the base class.
    if (obj && iid &&
        (answerInterface<IEditController>(this, iid, obj) || answerInterface<IEditController2>(this, iid, obj)))
        return kResultOk;
    return ComponentBase::queryInterface(iid, obj);
}

// ---- units and program lists

namespace {
// Zeroes the whole buffer first, so writing "Lead" over "Bass Synth" leaves nothing of the longer
// name behind. The size is written out because a String128 parameter is only a pointer inside the
// function.
void copyName(String128 dst, const TChar* src)
{
    std::fill(dst, dst + 128, TChar(0));
    UString(dst, 128).assign(src);
}

void copyName(String128 dst, const std::u16string& src)
{
    copyName(dst, src.c_str());
}
} // namespace

Unit::Unit(const TChar* name, UnitID unitId, UnitID parentUnitId, ProgramListID programListId)
{
    copyName(info.name, name);
    info.id = unitId;
    info.parentUnitId = parentUnitId;
    info.programListId = programListId;
}

Unit::Unit(const UnitInfo& info) : info(info) {}

void Unit::setName(const TChar* newName)
{
    copyName(info.name, newName);
}

ProgramList::ProgramList(const TChar* name, ProgramListID listId, UnitID unitId) : unitId(unitId)
{
    copyName(info.name, name);
    info.id = listId;
    info.programCount = 0;
}

// The program-change parameter is not copied: the copy builds its own on its first getParameter
// call, so the two lists do not share one.
ProgramList::ProgramList(const ProgramList& other)
    : FObject(other), info(other.info), unitId(other.unitId), programNames(other.programNames),
      programInfos(other.programInfos)
{
}

// The count, the names and the attribute maps grow together, since the range checks test
// getCount() and then index the vectors. With two programs present, the count becomes 3 and the
// returned index is 2.
int32 ProgramList::addProgram(const TChar* name)
{
    ++info.programCount;
    programNames.emplace_back(name ? name : u"");
    programInfos.emplace_back();
    if (parameter)
        parameter->appendString(name);
    return static_cast<int32>(programNames.size()) - 1;
}

bool ProgramList::setProgramInfo(int32 programIndex, CString attributeId, const TChar* value)
{
    if (programIndex < 0 || programIndex >= getCount() || !attributeId)
        return false;
    // Adds the attribute or overwrites it. A null value is stored as an empty string, which
    // getProgramInfo reports as kResultFalse, just like a missing attribute.
    programInfos[static_cast<std::size_t>(programIndex)][attributeId] = value ? value : u"";
    return true;
}

tresult ProgramList::getProgramInfo(int32 programIndex, CString attributeId, String128 value)
{
    if (programIndex < 0 || programIndex >= getCount() || !attributeId || !value)
        return kResultFalse;
    const auto& attributes = programInfos[static_cast<std::size_t>(programIndex)];
    auto it = attributes.find(attributeId);
    if (it == attributes.end() || it->second.empty())
        return kResultFalse;
    copyName(value, it->second);
    return kResultTrue;
}

tresult ProgramList::getProgramName(int32 programIndex, String128 name)
{
    if (programIndex < 0 || programIndex >= getCount() || !name)
        return kResultFalse;
    copyName(name, programNames[static_cast<std::size_t>(programIndex)]);
    return kResultTrue;
}

tresult ProgramList::setProgramName(int32 programIndex, const TChar* name)
{
    if (programIndex < 0 || programIndex >= getCount())
        return kResultFalse;
    programNames[static_cast<std::size_t>(programIndex)] = name ? name : u"";
    // A parameter that already exists was filled with the old name, so it is updated too. The list
    // does not call changed() here, so a rename does not reach EditControllerEx1::update that way.
    if (parameter)
        parameter->replaceString(programIndex, name);
    return kResultTrue;
}

Parameter* ProgramList::getParameter()
{
    if (!parameter) {
        // The list id doubles as the parameter id: list 5 gives parameter 5, so that number must
        // be free among the controller's other parameters.
        parameter = owned(new StringListParameter(
            info.name, static_cast<ParamID>(info.id), nullptr,
            ParameterInfo::kCanAutomate | ParameterInfo::kIsList | ParameterInfo::kIsProgramChange, unitId));
        // Programs added before this point are handed over here and later ones by addProgram, so
        // the parameter's strings follow the program index in both cases.
        for (const auto& name : programNames)
            parameter->appendString(name.c_str());
    }
    return parameter.get();
}

ProgramListWithPitchNames::ProgramListWithPitchNames(const TChar* name, ProgramListID listId, UnitID unitId)
    : ProgramList(name, listId, unitId)
{
}

int32 ProgramListWithPitchNames::addProgram(const TChar* name)
{
    int32 index = ProgramList::addProgram(name);
    // Adds one map at the same index as the base class's vectors. The pitch methods check only
    // getCount(), so without this entry they would index past the end.
    pitchNames.emplace_back();
    return index;
}

bool ProgramListWithPitchNames::setPitchName(int32 programIndex, int16 pitch, const TChar* pitchName)
{
    if (programIndex < 0 || programIndex >= getCount())
        return false;
    // A null name becomes an empty string but still counts as an entry: hasPitchNames and
    // getPitchName succeed for it, unlike an empty program attribute. Only removePitchName takes a
    // single entry out.
    pitchNames[static_cast<std::size_t>(programIndex)][pitch] = pitchName ? pitchName : u"";
    changed();
    return true;
}

bool ProgramListWithPitchNames::removePitchName(int32 programIndex, int16 pitch)
{
    if (programIndex < 0 || programIndex >= getCount())
        return false;
    // erase returns 0 when the pitch had no name, and then dependents are not told.
    bool removed = pitchNames[static_cast<std::size_t>(programIndex)].erase(pitch) > 0;
    if (removed)
        changed();
    return removed;
}

tresult ProgramListWithPitchNames::hasPitchNames(int32 programIndex)
{
    if (programIndex < 0 || programIndex >= getCount())
        return kResultFalse;
    return pitchNames[static_cast<std::size_t>(programIndex)].empty() ? kResultFalse : kResultTrue;
}

tresult ProgramListWithPitchNames::getPitchName(int32 programIndex, int16 midiPitch, String128 name)
{
    if (programIndex < 0 || programIndex >= getCount() || !name)
        return kResultFalse;
    const auto& names = pitchNames[static_cast<std::size_t>(programIndex)];
    auto it = names.find(midiPitch);
    if (it == names.end())
        return kResultFalse;
    copyName(name, it->second);
    return kResultTrue;
}

EditControllerEx1::EditControllerEx1()
{
    // The handler has to exist before addProgramList runs: addDependent and changed() ask for
    // instance(false) and reach no dependents without one.
    UpdateHandler::instance();
}

EditControllerEx1::~EditControllerEx1()
{
    // Covers a controller destroyed without terminate; after terminate the containers are already
    // empty and this does nothing.
    removeProgramLists();
}

void EditControllerEx1::removeProgramLists()
{
    // Unregister before the references are dropped: a list that someone else still holds would
    // otherwise keep notifying this controller. The map goes together with the vector because it
    // stores positions in it.
    for (auto& list : programLists)
        list->removeDependent(this);
    programLists.clear();
    programIndexMap.clear();
}

tresult PLUGIN_API EditControllerEx1::terminate()
{
    units.clear();
    removeProgramLists();
    return EditController::terminate();
}

bool EditControllerEx1::addUnit(Unit* unit)
{
    if (!unit)
        return false;
    // owned() adopts the reference the caller got from new, so the caller must not release it as
    // well.
    units.push_back(owned(unit));
    return true;
}

bool EditControllerEx1::addProgramList(ProgramList* list)
{
    if (!list)
        return false;
    // The position is the size before push_back: with two lists stored, the new one gets 2. A
    // repeated id overwrites the entry, so lookup by id finds the newer list while the older one
    // stays reachable by index.
    programIndexMap[list->getID()] = programLists.size();
    programLists.push_back(owned(list));
    list->addDependent(this);
    return true;
}

ProgramList* EditControllerEx1::getProgramList(ProgramListID listId) const
{
    auto it = programIndexMap.find(listId);
    return it == programIndexMap.end() ? nullptr : programLists[it->second].get();
}

tresult EditControllerEx1::notifyProgramListChange(ProgramListID listId, int32 programIndex)
{
    // IUnitHandler is asked for on each call instead of being kept, so a newly set component
    // handler needs no extra step.
    auto unitHandler = queryInterfaceOf<IUnitHandler>(componentHandler.get());
    return unitHandler ? unitHandler->notifyProgramListChange(listId, programIndex) : kResultFalse;
}

// Reports selectedUnit as it stands, so a plug-in that changes the selection calls selectUnit
// first.
tresult EditControllerEx1::notifyUnitSelection()
{
    auto unitHandler = queryInterfaceOf<IUnitHandler>(componentHandler.get());
    return unitHandler ? unitHandler->notifyUnitSelection(selectedUnit) : kResultFalse;
}

tresult EditControllerEx1::setProgramName(ProgramListID listId, int32 programIndex, const TChar* name)
{
    ProgramList* list = getProgramList(listId);
    return list ? list->setProgramName(programIndex, name) : kResultFalse;
}

tresult PLUGIN_API EditControllerEx1::getUnitInfo(int32 unitIndex, UnitInfo& info)
{
    if (unitIndex < 0 || unitIndex >= getUnitCount())
        return kResultFalse;
    info = units[static_cast<std::size_t>(unitIndex)]->getInfo();
    return kResultTrue;
}

tresult PLUGIN_API EditControllerEx1::getProgramListInfo(int32 listIndex, ProgramListInfo& info)
{
    if (listIndex < 0 || listIndex >= getProgramListCount())
        return kResultFalse;
    info = programLists[static_cast<std::size_t>(listIndex)]->getInfo();
    return kResultTrue;
}

tresult PLUGIN_API EditControllerEx1::getProgramName(ProgramListID listId, int32 programIndex, String128 name)
{
    ProgramList* list = getProgramList(listId);
    return list ? list->getProgramName(programIndex, name) : kResultFalse;
}

tresult PLUGIN_API EditControllerEx1::getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                                     String128 attributeValue)
{
    ProgramList* list = getProgramList(listId);
    return list ? list->getProgramInfo(programIndex, attributeId, attributeValue) : kResultFalse;
}

tresult PLUGIN_API EditControllerEx1::hasProgramPitchNames(ProgramListID listId, int32 programIndex)
{
    ProgramList* list = getProgramList(listId);
    return list ? list->hasPitchNames(programIndex) : kResultFalse;
}

tresult PLUGIN_API EditControllerEx1::getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                                          String128 name)
{
    ProgramList* list = getProgramList(listId);
    return list ? list->getPitchName(programIndex, midiPitch, name) : kResultFalse;
}

tresult PLUGIN_API EditControllerEx1::selectUnit(UnitID unitId)
{
    // The id is stored without being matched against units, and the host is not notified from
    // here.
    selectedUnit = unitId;
    return kResultTrue;
}

void PLUGIN_API EditControllerEx1::update(FUnknown* changedUnknown, int32 message)
{
    // FCast gives null for an object that is not a program list, and the update then goes to the
    // base. Lists with pitch names also match, as they derive from ProgramList.
    if (auto* list = FCast<ProgramList>(changedUnknown)) {
        // The update does not say which program changed, so the whole list is reported.
        notifyProgramListChange(list->getID(), kAllProgramInvalid);
        return;
    }
    EditController::update(changedUnknown, message);
}

tresult PLUGIN_API EditControllerEx1::queryInterface(const TUID iid, void** obj)
{
    // Only IUnitInfo is added here; other requests, FUnknown included, go to the base classes, so
    // asking for FUnknown gives the same pointer as on a plain EditController.
    if (obj && iid && answerInterface<IUnitInfo>(this, iid, obj))
        return kResultOk;
    return EditController::queryInterface(iid, obj);
}

} // namespace Steinberg::Vst
