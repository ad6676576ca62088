// Every interface method sits in its published vtable slot. Both targets use the Itanium
// member-pointer encoding (a virtual member is 1 + its byte offset in the vtable).

#include "sdk/vst3/interfaces.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Reads a method's vtable position out of its member pointer and compares it with a fixed number.
// QZ_SLOT turns each method into a row of name, measured slot and expected slot, and one loop
// checks the rows. A host calls by position, not by name, so reordering, inserting or removing a
// virtual method breaks binary compatibility even though everything still compiles. Numbering
// starts at 0 with the three FUnknown methods, so an interface derived directly from it has its
// first own method at 3, and one derived from IPluginBase at 5.
template <class Member>
long slotOf(Member member)
{
    // Such a member pointer is a pair: the function or vtable word, then an adjustment for the
    // object pointer. Another size would mean another encoding, and the decoding below would read
    // nonsense, so the build stops instead.
    static_assert(sizeof(Member) == 2 * sizeof(std::ptrdiff_t));
    std::ptrdiff_t raw[2];
    // The language has no cast from a member pointer to an integer, and reading it through another
    // pointer type would be undefined; copying the bytes is the permitted way.
    std::memcpy(raw, &member, sizeof raw);
    // For a non-virtual method this word is the function's address, which is even on these
    // targets. The returned -1 matches no expected slot, so a method that lost its virtual fails
    // the test.
    if ((raw[0] & 1) == 0)
        return -1; // not virtual
    // Removes the 1 and divides the byte offset by the size of an entry. With 8-byte pointers slot
    // 3 is stored as 25, and (25 - 1) / 8 = 3; with 4-byte pointers it is 13, and 12 / 4 = 3.
    return static_cast<long>((raw[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*)));
}

// One row of the table; the member order matters because QZ_SLOT fills it by position.
struct SlotCase {
    const char* name;
    // What the compiler really did, or -1 for a method that is not virtual.
    long slot;
    // A number written by hand. Changing it to make a failing row pass would only hide a break
    // with existing hosts.
    long expected;
};

// Uses the argument twice: as text for the failure message and, after &, as a member pointer. The
// name must therefore be qualified with its class, and an overloaded method would not compile
// because the address would be ambiguous.
#define QZ_SLOT(member, expected) SlotCase{#member, slotOf(&member), expected}

TEST(VtableSlots, MatchThePublishedOrder)
{
    // Numbers carry on through a chain of interfaces: IPluginFactory ends at 6, IPluginFactory2
    // adds 7 and IPluginFactory3 adds 8 and 9. IEditController2 starts again at 3 because it does
    // not extend IEditController. A new interface needs a row for each of its methods here, as
    // nothing else notices a missing one.
    const SlotCase cases[] = {
        QZ_SLOT(FUnknown::queryInterface, 0),
        QZ_SLOT(FUnknown::addRef, 1),
        QZ_SLOT(FUnknown::release, 2),
        QZ_SLOT(IPluginBase::initialize, 3),
        QZ_SLOT(IPluginBase::terminate, 4),
        QZ_SLOT(IPluginFactory::getFactoryInfo, 3),
        QZ_SLOT(IPluginFactory::countClasses, 4),
        QZ_SLOT(IPluginFactory::getClassInfo, 5),
        QZ_SLOT(IPluginFactory::createInstance, 6),
        QZ_SLOT(IPluginFactory2::getClassInfo2, 7),
        QZ_SLOT(IPluginFactory3::getClassInfoUnicode, 8),
        QZ_SLOT(IPluginFactory3::setHostContext, 9),
        QZ_SLOT(IPluginCompatibility::getCompatibilityJSON, 3),
        QZ_SLOT(IComponent::getControllerClassId, 5),
        QZ_SLOT(IComponent::setIoMode, 6),
        QZ_SLOT(IComponent::getBusCount, 7),
        QZ_SLOT(IComponent::getBusInfo, 8),
        QZ_SLOT(IComponent::getRoutingInfo, 9),
        QZ_SLOT(IComponent::activateBus, 10),
        QZ_SLOT(IComponent::setActive, 11),
        QZ_SLOT(IComponent::setState, 12),
        QZ_SLOT(IComponent::getState, 13),
        QZ_SLOT(IAudioProcessor::setBusArrangements, 3),
        QZ_SLOT(IAudioProcessor::getBusArrangement, 4),
        QZ_SLOT(IAudioProcessor::canProcessSampleSize, 5),
        QZ_SLOT(IAudioProcessor::getLatencySamples, 6),
        QZ_SLOT(IAudioProcessor::setupProcessing, 7),
        QZ_SLOT(IAudioProcessor::setProcessing, 8),
        QZ_SLOT(IAudioProcessor::process, 9),
        QZ_SLOT(IAudioProcessor::getTailSamples, 10),
        QZ_SLOT(IProcessContextRequirements::getProcessContextRequirements, 3),
        QZ_SLOT(IParamValueQueue::getParameterId, 3),
        QZ_SLOT(IParamValueQueue::getPointCount, 4),
        QZ_SLOT(IParamValueQueue::getPoint, 5),
        QZ_SLOT(IParamValueQueue::addPoint, 6),
        QZ_SLOT(IParameterChanges::getParameterCount, 3),
        QZ_SLOT(IParameterChanges::getParameterData, 4),
        QZ_SLOT(IParameterChanges::addParameterData, 5),
        QZ_SLOT(IEventList::getEventCount, 3),
        QZ_SLOT(IEventList::getEvent, 4),
        QZ_SLOT(IEventList::addEvent, 5),
        QZ_SLOT(IConnectionPoint::connect, 3),
        QZ_SLOT(IConnectionPoint::disconnect, 4),
        QZ_SLOT(IConnectionPoint::notify, 5),
        QZ_SLOT(IMessage::getMessageID, 3),
        QZ_SLOT(IMessage::setMessageID, 4),
        QZ_SLOT(IMessage::getAttributes, 5),
        QZ_SLOT(IAttributeList::setInt, 3),
        QZ_SLOT(IAttributeList::getInt, 4),
        QZ_SLOT(IAttributeList::setFloat, 5),
        QZ_SLOT(IAttributeList::getFloat, 6),
        QZ_SLOT(IAttributeList::setString, 7),
        QZ_SLOT(IAttributeList::getString, 8),
        QZ_SLOT(IAttributeList::setBinary, 9),
        QZ_SLOT(IAttributeList::getBinary, 10),
        QZ_SLOT(IBStream::read, 3),
        QZ_SLOT(IBStream::write, 4),
        QZ_SLOT(IBStream::seek, 5),
        QZ_SLOT(IBStream::tell, 6),
        QZ_SLOT(ISizeableStream::getStreamSize, 3),
        QZ_SLOT(ISizeableStream::setStreamSize, 4),
        QZ_SLOT(IStreamAttributes::getFileName, 3),
        QZ_SLOT(IStreamAttributes::getAttributes, 4),
        QZ_SLOT(IEditController::setComponentState, 5),
        QZ_SLOT(IEditController::setState, 6),
        QZ_SLOT(IEditController::getState, 7),
        QZ_SLOT(IEditController::getParameterCount, 8),
        QZ_SLOT(IEditController::getParameterInfo, 9),
        QZ_SLOT(IEditController::getParamStringByValue, 10),
        QZ_SLOT(IEditController::getParamValueByString, 11),
        QZ_SLOT(IEditController::normalizedParamToPlain, 12),
        QZ_SLOT(IEditController::plainParamToNormalized, 13),
        QZ_SLOT(IEditController::getParamNormalized, 14),
        QZ_SLOT(IEditController::setParamNormalized, 15),
        QZ_SLOT(IEditController::setComponentHandler, 16),
        QZ_SLOT(IEditController::createView, 17),
        QZ_SLOT(IEditController2::setKnobMode, 3),
        QZ_SLOT(IEditController2::openHelp, 4),
        QZ_SLOT(IEditController2::openAboutBox, 5),
        QZ_SLOT(IComponentHandler::beginEdit, 3),
        QZ_SLOT(IComponentHandler::performEdit, 4),
        QZ_SLOT(IComponentHandler::endEdit, 5),
        QZ_SLOT(IComponentHandler::restartComponent, 6),
        QZ_SLOT(IComponentHandler2::setDirty, 3),
        QZ_SLOT(IComponentHandler2::requestOpenEditor, 4),
        QZ_SLOT(IComponentHandler2::startGroupEdit, 5),
        QZ_SLOT(IComponentHandler2::finishGroupEdit, 6),
        QZ_SLOT(IUnitInfo::getUnitCount, 3),
        QZ_SLOT(IUnitInfo::getUnitInfo, 4),
        QZ_SLOT(IUnitInfo::getProgramListCount, 5),
        QZ_SLOT(IUnitInfo::getProgramListInfo, 6),
        QZ_SLOT(IUnitInfo::getProgramName, 7),
        QZ_SLOT(IUnitInfo::getProgramInfo, 8),
        QZ_SLOT(IUnitInfo::hasProgramPitchNames, 9),
        QZ_SLOT(IUnitInfo::getProgramPitchName, 10),
        QZ_SLOT(IUnitInfo::getSelectedUnit, 11),
        QZ_SLOT(IUnitInfo::selectUnit, 12),
        QZ_SLOT(IUnitInfo::getUnitByBus, 13),
        QZ_SLOT(IUnitInfo::setUnitProgramData, 14),
        QZ_SLOT(IUnitHandler::notifyUnitSelection, 3),
        QZ_SLOT(IUnitHandler::notifyProgramListChange, 4),
        QZ_SLOT(IUnitHandler2::notifyUnitByBusChange, 3),
        QZ_SLOT(IHostApplication::getName, 3),
        QZ_SLOT(IHostApplication::createInstance, 4),
        QZ_SLOT(IPlugView::isPlatformTypeSupported, 3),
        QZ_SLOT(IPlugView::attached, 4),
        QZ_SLOT(IPlugView::removed, 5),
        QZ_SLOT(IPlugView::onWheel, 6),
        QZ_SLOT(IPlugView::onKeyDown, 7),
        QZ_SLOT(IPlugView::onKeyUp, 8),
        QZ_SLOT(IPlugView::getSize, 9),
        QZ_SLOT(IPlugView::onSize, 10),
        QZ_SLOT(IPlugView::onFocus, 11),
        QZ_SLOT(IPlugView::setFrame, 12),
        QZ_SLOT(IPlugView::canResize, 13),
        QZ_SLOT(IPlugView::checkSizeConstraint, 14),
        QZ_SLOT(IPlugFrame::resizeView, 3),
        QZ_SLOT(IPlugViewContentScaleSupport::setContentScaleFactor, 3),
        QZ_SLOT(Linux::IEventHandler::onFDIsSet, 3),
        QZ_SLOT(Linux::ITimerHandler::onTimer, 3),
        QZ_SLOT(Linux::IRunLoop::registerEventHandler, 3),
        QZ_SLOT(Linux::IRunLoop::unregisterEventHandler, 4),
        QZ_SLOT(Linux::IRunLoop::registerTimer, 5),
        QZ_SLOT(Linux::IRunLoop::unregisterTimer, 6),
        QZ_SLOT(IDataExchangeHandler::openQueue, 3),
        QZ_SLOT(IDataExchangeHandler::closeQueue, 4),
        QZ_SLOT(IDataExchangeHandler::lockBlock, 5),
        QZ_SLOT(IDataExchangeHandler::freeBlock, 6),
        QZ_SLOT(IDataExchangeReceiver::queueOpened, 3),
        QZ_SLOT(IDataExchangeReceiver::queueClosed, 4),
        QZ_SLOT(IDataExchangeReceiver::onDataExchangeBlocksReceived, 5),
        QZ_SLOT(IDependent::update, 3),
        QZ_SLOT(IUpdateHandler::addDependent, 3),
        QZ_SLOT(IUpdateHandler::removeDependent, 4),
        QZ_SLOT(IUpdateHandler::triggerUpdates, 5),
        QZ_SLOT(IUpdateHandler::deferUpdates, 6),
    };
    // EXPECT lets the loop go on after a mismatch. An inserted method shifts all those after it in
    // its interface, so the first name reported shows where the order changed.
    for (const auto& c : cases)
        EXPECT_EQ(c.slot, c.expected) << c.name;
}

// Interfaces hold nothing but their vtable pointer.
TEST(VtableSlots, InterfacesAreOnePointerWide)
{
    // A data member would add to the size, and so would a second base interface, which brings its
    // own vtable pointer. Single inheritance keeps one pointer however long the chain is.
    EXPECT_EQ(sizeof(IComponent), sizeof(void*));
    EXPECT_EQ(sizeof(IEditController), sizeof(void*));
    // The end of the three-step factory chain, still a single pointer.
    EXPECT_EQ(sizeof(IPluginFactory3), sizeof(void*));
    EXPECT_EQ(sizeof(IAudioProcessor), sizeof(void*));
}

} // namespace
