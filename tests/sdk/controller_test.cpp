// Edit controller as the host drives it: parameters, handlers, units and program lists.

#include "fakes.h"

#include "sdk/vst3/edit_controller.h"

#include <gtest/gtest.h>

using namespace sdktest;

namespace {

// Gives tests the container that the controller's parameter calls read from, so they can fill it
// without a plug-in class.
struct ProbeController : EditControllerEx1 {
    ParameterContainer* container() { return &parameters; }
};

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        controller = owned(new ProbeController());
        handler = owned(new FakeComponentHandler());
        // There is no host context, and the handler is made but not set, so each test decides when
        // edits start to reach it.
        controller->initialize(nullptr);
        auto* params = controller->container();
        // The range runs from 20 to 220 with a default of 120, so the normalized value starts at
        // (120 - 20) / 200 = 0.5.
        params->addParameter(new RangeParameter(u"Freq", 100, u"Hz", 20, 220, 120));
        auto* list = new StringListParameter(u"Mode", 200);
        list->appendString(u"A");
        list->appendString(u"B");
        params->addParameter(list);
    }
    IPtr<ProbeController> controller;
    IPtr<FakeComponentHandler> handler;
};

TEST_F(ControllerTest, AnswersItsInterfaces)
{
    for (const char8* iid : {FUnknown::iid.data(), IPluginBase::iid.data(), IConnectionPoint::iid.data(),
                             IEditController::iid.data(), IEditController2::iid.data(), IUnitInfo::iid.data(),
                             IDependent::iid.data()}) {
        void* obj = nullptr;
        ASSERT_EQ(controller->queryInterface(iid, &obj), kResultOk);
        // Gives back the reference that the query added; the count of 1 below depends on it.
        static_cast<FUnknown*>(obj)->release();
    }
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(controller->queryInterface(IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(controller->getRefCount(), 1);
    for (const char* name : {"EditControllerEx1", "EditController", "ComponentBase", "FObject"})
        EXPECT_TRUE(controller->isTypeOf(name)) << name;
}

TEST_F(ControllerTest, ParameterQueries)
{
    EXPECT_EQ(controller->getParameterCount(), 2);
    ParameterInfo info;
    ASSERT_EQ(controller->getParameterInfo(1, info), kResultTrue);
    // getParameterInfo goes by position, in the order of adding, and so index 1 is the list with
    // id 200. Two entries have one step between them, hence a stepCount of 1.
    EXPECT_EQ(info.id, 200u);
    EXPECT_EQ(info.stepCount, 1);
    EXPECT_EQ(controller->getParameterInfo(2, info), kResultFalse);
    EXPECT_EQ(controller->getParameterInfo(-1, info), kResultFalse);
    // This lookup goes by parameter id, so 100 is found although there are just two parameters.
    EXPECT_EQ(controller->getParameterInfoByTag(100, info), kResultTrue);
    EXPECT_EQ(controller->getParameterInfoByTag(5, info), kResultFalse);

    String128 s;
    // With two entries, 0.0 stands for "A" and 1.0 for "B".
    ASSERT_EQ(controller->getParamStringByValue(200, 1.0, s), kResultTrue);
    EXPECT_EQ(std::u16string(s), u"B");
    EXPECT_EQ(controller->getParamStringByValue(5, 1.0, s), kResultFalse);
    EXPECT_EQ(controller->getParamStringByValue(200, 1.0, nullptr), kInvalidArgument);

    // Starts outside the normalized range, so the check shows that the call wrote the value.
    ParamValue v = -1;
    // The interface takes a pointer to non-const characters, which a string literal does not
    // convert to, so the text sits in an array.
    TChar b[] = u"B";
    EXPECT_EQ(controller->getParamValueByString(200, b, v), kResultTrue);
    EXPECT_EQ(v, 1.0);
    TChar c[] = u"C";
    EXPECT_EQ(controller->getParamValueByString(200, c, v), kResultFalse);
    EXPECT_EQ(controller->getParamValueByString(5, b, v), kResultFalse);
    EXPECT_EQ(controller->getParamValueByString(200, nullptr, v), kInvalidArgument);

    // Halfway through the range is 20 + 0.5 * 200 = 120, and the upper end 220 maps to 1.
    EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(100, 0.5), 120);
    EXPECT_DOUBLE_EQ(controller->plainParamToNormalized(100, 220), 1);
    // For an unknown id both conversions return the value as it came, even 42, which is no
    // normalized value.
    EXPECT_EQ(controller->normalizedParamToPlain(5, 0.3), 0.3);
    EXPECT_EQ(controller->plainParamToNormalized(5, 42), 42);
}

TEST_F(ControllerTest, SetParamNormalizedStoresWithoutTellingTheHost)
{
    controller->setComponentHandler(handler);
    EXPECT_EQ(controller->getParamNormalized(100), 0.5);
    EXPECT_EQ(controller->setParamNormalized(100, 0.8), kResultTrue);
    EXPECT_EQ(controller->getParamNormalized(100), 0.8);
    // Storing the value it already has still counts as success.
    EXPECT_EQ(controller->setParamNormalized(100, 0.8), kResultTrue);
    EXPECT_EQ(controller->setParamNormalized(5, 0.8), kResultFalse);
    // An unknown id reads as 0.0, which looks like a real value; getParameterInfoByTag can tell
    // the two apart.
    EXPECT_EQ(controller->getParamNormalized(5), 0.0);
    // This call is how the host passes a value in, so nothing may be sent back to it as an edit.
    EXPECT_TRUE(handler->calls.empty());
}

TEST_F(ControllerTest, EditsGoToTheHandler)
{
    // Without a handler the edit calls return false. Group edits and the dirty flag belong to the
    // second handler interface and answer kNotImplemented instead.
    EXPECT_EQ(controller->beginEdit(100), kResultFalse);
    EXPECT_EQ(controller->performEdit(100, 0.1), kResultFalse);
    EXPECT_EQ(controller->endEdit(100), kResultFalse);
    EXPECT_EQ(controller->startGroupEdit(), kNotImplemented);
    EXPECT_EQ(controller->setDirty(true), kNotImplemented);

    EXPECT_EQ(controller->setComponentHandler(handler), kResultTrue);
    // Setting the same handler again must not pile up references: the fixture's one and the
    // controller's two make 3.
    EXPECT_EQ(controller->setComponentHandler(handler), kResultTrue);
    EXPECT_EQ(handler->getRefCount(), 3); // held as handler and as handler 2
    EXPECT_EQ(controller->beginEdit(100), kResultOk);
    EXPECT_EQ(controller->performEdit(100, 0.1), kResultOk);
    EXPECT_EQ(controller->endEdit(100), kResultOk);
    EXPECT_EQ(controller->startGroupEdit(), kResultOk);
    EXPECT_EQ(controller->finishGroupEdit(), kResultOk);
    EXPECT_EQ(controller->requestOpenEditor(), kResultOk);
    // The six calls made since the handler was set. The earlier ones, made without a handler, left
    // no trace.
    EXPECT_EQ(handler->calls.size(), 6u);
    EXPECT_EQ(handler->lastValue, 0.1);
    EXPECT_EQ(controller->getParamNormalized(100), 0.5); // performEdit leaves the value

    // Null releases both of the controller's references, from 3 down to 1, and edits are refused
    // again.
    EXPECT_EQ(controller->setComponentHandler(nullptr), kResultTrue);
    EXPECT_EQ(handler->getRefCount(), 1);
    EXPECT_EQ(controller->beginEdit(100), kResultFalse);
}

TEST_F(ControllerTest, DefaultsOfTheOtherCalls)
{
    EXPECT_EQ(controller->createView("editor"), nullptr);
    EXPECT_EQ(controller->createView(nullptr), nullptr);
    EXPECT_EQ(controller->setComponentState(nullptr), kNotImplemented);
    EXPECT_EQ(controller->setState(nullptr), kNotImplemented);
    EXPECT_EQ(controller->getState(nullptr), kNotImplemented);
    EXPECT_EQ(controller->openHelp(true), kResultFalse);
    EXPECT_EQ(controller->openAboutBox(false), kResultFalse);
    // The mode is read back through the class and not the object, so it is shared by controllers.
    // The last line of this test therefore does not leave linear mode to the tests that follow.
    EXPECT_EQ(controller->setKnobMode(kLinearMode), kResultTrue);
    EXPECT_EQ(EditController::getHostKnobMode(), kLinearMode);
    controller->setKnobMode(kCircularMode);
}

TEST_F(ControllerTest, TerminateDropsParametersAndHandler)
{
    controller->setComponentHandler(handler);
    // The handler was not taken away beforehand, so terminate itself has to release it. The
    // parameters go as well.
    EXPECT_EQ(controller->terminate(), kResultOk);
    EXPECT_EQ(controller->getParameterCount(), 0);
    EXPECT_EQ(handler->getRefCount(), 1);
    EXPECT_EQ(controller->getComponentHandler(), nullptr);
}

TEST_F(ControllerTest, UnitsAndSelection)
{
    // Not even the root unit exists by itself; it has to be added like the others.
    EXPECT_EQ(controller->getUnitCount(), 0);
    controller->addUnit(new Unit(u"Root", kRootUnitId, kNoParentUnitId));
    controller->addUnit(new Unit(u"Band", 1, kRootUnitId));
    EXPECT_FALSE(controller->addUnit(nullptr));
    UnitInfo info;
    ASSERT_EQ(controller->getUnitInfo(1, info), kResultTrue);
    EXPECT_EQ(info.id, 1);
    EXPECT_EQ(std::u16string(info.name), u"Band");
    // A unit created without a program list says so with this id.
    EXPECT_EQ(info.programListId, kNoProgramListId);
    EXPECT_EQ(controller->getUnitInfo(2, info), kResultFalse);
    EXPECT_EQ(controller->getUnitInfo(-1, info), kResultFalse);

    // The root unit is selected from the start, with no call to selectUnit.
    EXPECT_EQ(controller->getSelectedUnit(), kRootUnitId);
    EXPECT_EQ(controller->selectUnit(1), kResultTrue);
    EXPECT_EQ(controller->getSelectedUnit(), 1);
    // The selection has changed in the controller, but telling the host needs a handler.
    EXPECT_EQ(controller->notifyUnitSelection(), kResultFalse);
    controller->setComponentHandler(handler);
    EXPECT_EQ(controller->notifyUnitSelection(), kResultOk);
    UnitID unit = 0;
    // The base class links no bus to a unit and takes no program data, so both calls are refused.
    EXPECT_EQ(controller->getUnitByBus(kAudio, kInput, 0, 0, unit), kResultFalse);
    EXPECT_EQ(controller->setUnitProgramData(0, 0, nullptr), kResultFalse);
}

TEST_F(ControllerTest, ProgramLists)
{
    // The controller keeps this same object, so the test can go on changing it through the pointer
    // until terminate.
    auto* list = new ProgramList(u"Presets", 7, kRootUnitId);
    // addProgram returns the index of the new program, which the later calls use.
    EXPECT_EQ(list->addProgram(u"First"), 0);
    EXPECT_EQ(list->addProgram(u"Second"), 1);
    ASSERT_TRUE(controller->addProgramList(list));
    controller->setComponentHandler(handler);

    EXPECT_EQ(controller->getProgramListCount(), 1);
    ProgramListInfo info;
    ASSERT_EQ(controller->getProgramListInfo(0, info), kResultTrue);
    EXPECT_EQ(info.id, 7);
    EXPECT_EQ(info.programCount, 2);
    EXPECT_EQ(controller->getProgramListInfo(1, info), kResultFalse);

    String128 name;
    ASSERT_EQ(controller->getProgramName(7, 1, name), kResultTrue);
    EXPECT_EQ(std::u16string(name), u"Second");
    // Index 2 equals the program count and is out of range; in the next line the list id is
    // unknown.
    EXPECT_EQ(controller->getProgramName(7, 2, name), kResultFalse);
    EXPECT_EQ(controller->getProgramName(8, 0, name), kResultFalse);
    EXPECT_EQ(controller->setProgramName(7, 0, u"Renamed"), kResultTrue);
    EXPECT_EQ(controller->setProgramName(7, 5, u"X"), kResultFalse);
    controller->getProgramName(7, 0, name);
    EXPECT_EQ(std::u16string(name), u"Renamed");

    EXPECT_TRUE(list->setProgramInfo(0, "Style", u"Warm"));
    String128 value;
    EXPECT_EQ(controller->getProgramInfo(7, 0, "Style", value), kResultTrue);
    EXPECT_EQ(std::u16string(value), u"Warm");
    EXPECT_EQ(controller->getProgramInfo(7, 0, "Other", value), kResultFalse);
    // An attribute set to an empty text is reported like one that was never set.
    list->setProgramInfo(0, "Empty", u"");
    EXPECT_EQ(controller->getProgramInfo(7, 0, "Empty", value), kResultFalse);
    EXPECT_EQ(controller->hasProgramPitchNames(7, 0), kResultFalse);
    EXPECT_EQ(controller->getProgramPitchName(7, 0, 60, name), kResultFalse);

    // The list also makes a parameter for choosing its program. It takes the list's id, 7, and has
    // one step for two programs, so 1.0 is "Second".
    auto* parameter = list->getParameter();
    ASSERT_NE(parameter, nullptr);
    EXPECT_EQ(parameter->getInfo().id, 7u);
    EXPECT_EQ(parameter->getInfo().stepCount, 1);
    EXPECT_TRUE(parameter->getInfo().flags & ParameterInfo::kIsProgramChange);
    String128 t;
    parameter->toString(1.0, t);
    EXPECT_EQ(std::u16string(t), u"Second");

    // A list that changes tells the host that its programs may all have changed.
    list->changed();
    // A count of 1 also shows that renaming a program and setting its attributes sent nothing,
    // although the handler was already set.
    ASSERT_EQ(handler->programChanges.size(), 1u);
    EXPECT_EQ(handler->programChanges[0], std::make_pair(ProgramListID(7), kAllProgramInvalid));
    // A notification can also name a single program, here index 1, in place of the whole list.
    EXPECT_EQ(controller->notifyProgramListChange(7, 1), kResultOk);

    // The controller lets go of its lists here, so list must not be used after this.
    controller->terminate();
    EXPECT_EQ(controller->getProgramListCount(), 0);
}

TEST_F(ControllerTest, PitchNames)
{
    auto* list = new ProgramListWithPitchNames(u"Kits", 3, kRootUnitId);
    list->addProgram(u"Kit");
    controller->addProgramList(list);
    controller->setComponentHandler(handler);
    EXPECT_TRUE(list->setPitchName(0, 36, u"Kick"));
    // The list has one program, so index 1 does not exist and the name is refused.
    EXPECT_FALSE(list->setPitchName(1, 36, u"Kick"));
    EXPECT_EQ(controller->hasProgramPitchNames(3, 0), kResultTrue);
    String128 name;
    ASSERT_EQ(controller->getProgramPitchName(3, 0, 36, name), kResultTrue);
    EXPECT_EQ(std::u16string(name), u"Kick");
    // The program has pitch names, but none for 37, which is not the same as having none at all.
    EXPECT_EQ(controller->getProgramPitchName(3, 0, 37, name), kResultFalse);
    EXPECT_TRUE(list->removePitchName(0, 36));
    // With its last name removed the program counts as having no pitch names.
    EXPECT_EQ(controller->hasProgramPitchNames(3, 0), kResultFalse);
    // One change for setting the name and one for removing it; the refused call sent nothing.
    EXPECT_EQ(handler->programChanges.size(), 2u);
}

} // namespace
