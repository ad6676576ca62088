// Plug-in instances driven through the host: creation side by side, the interfaces each object
// answers, the whole lifecycle from set-up to teardown, and state carried to a new instance.

#include "bundle_fixture.h"

#include "sdk/vst3/iaudioprocessor.h"
#include "sdk/vst3/icomponent.h"
#include "sdk/vst3/idataexchange.h"
#include "sdk/vst3/ieditcontroller.h"
#include "sdk/vst3/imessage.h"
#include "sdk/vst3/iunits.h"

#include <cmath>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using qztest::BundleTest;

// Needs both a success code and a non-null pointer. The reference gained by the query is given
// back, so asking leaves the count unchanged.
bool answers(FUnknown* object, const Uid& iid)
{
    void* obj = nullptr;
    if (object->queryInterface(iid, &obj) != kResultOk || !obj)
        return false;
    static_cast<FUnknown*>(obj)->release();
    return true;
}

// Asking any interface of one object for FUnknown must give the same pointer, which makes that
// pointer the object's identity. The reference is released before returning, so the result is for
// comparison only, while the caller keeps the object alive.
FUnknown* identity(FUnknown* object)
{
    void* obj = nullptr;
    object->queryInterface(FUnknown::iid, &obj);
    auto* unknown = static_cast<FUnknown*>(obj);
    if (unknown)
        unknown->release();
    return unknown;
}

TEST_F(BundleTest, InstancesLiveSideBySideAndGoInAnyOrder)
{
    auto first = makeInstance();
    auto second = makeInstance();
    auto third = makeInstance();
    ASSERT_TRUE(first && second && third);
    EXPECT_NE(first->component(), second->component());
    EXPECT_NE(first->controller(), second->controller());
    // The middle instance goes first while its neighbours stay in use. If it tore down something
    // they share, the calls after it would show it.
    second.reset();
    EXPECT_GT(first->controller()->getParameterCount(), 0);
    EXPECT_EQ(first->controller()->getParameterCount(), third->controller()->getParameterCount());
    first.reset();
    third.reset();
}

TEST_F(BundleTest, ComponentAnswersItsInterfacesWithOneIdentity)
{
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    FUnknown* component = instance->component();
    for (const Uid& iid : {IComponent::iid, IAudioProcessor::iid, IConnectionPoint::iid, IPluginBase::iid,
                           IProcessContextRequirements::iid})
        EXPECT_TRUE(answers(component, iid));
    EXPECT_FALSE(answers(component, IEditController::iid));
    // The two interface pointers of one object may differ in address, so their identities are
    // compared and not the pointers themselves.
    EXPECT_EQ(identity(component), identity(instance->processor()));
}

TEST_F(BundleTest, ControllerAnswersItsInterfacesWithOneIdentity)
{
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    FUnknown* controller = instance->controller();
    for (const Uid& iid : {IEditController::iid, IEditController2::iid, IUnitInfo::iid, IConnectionPoint::iid,
                           IDataExchangeReceiver::iid, IPluginBase::iid})
        EXPECT_TRUE(answers(controller, iid));
    // Component and controller are separate objects, so neither may answer for the other.
    EXPECT_FALSE(answers(controller, IComponent::iid));
    auto receiver = queryInterfaceOf<IDataExchangeReceiver>(controller);
    ASSERT_TRUE(receiver);
    EXPECT_EQ(identity(controller), identity(receiver.get()));
}

TEST_F(BundleTest, WholeLifecycleProcessesFiniteAudio)
{
    // Four runs in all: mono and stereo, each with and without the host's data exchange.
    for (const bool hostExchange : {true, false}) {
        for (const int32 channels : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "host exchange " << hostExchange << ", channels " << channels);
            auto instance = makeInstance(qzhost::HostOptions{hostExchange});
            ASSERT_TRUE(instance);
            // The order matters: setup fixes rate, block size and channels, activate follows, and
            // only then is audio processed.
            ASSERT_TRUE(instance->setup(48000.0, 256, channels));
            ASSERT_TRUE(instance->activate());
            qzhost::AudioBuffers buffers(channels, 256);
            for (int block = 0; block < 8; ++block) {
                // The phase counts on across blocks, so block 1 starts at sample 256 and the eight
                // blocks form one unbroken sine of 2048 samples at half scale.
                for (int32 c = 0; c < channels; ++c)
                    for (int32 i = 0; i < 256; ++i)
                        buffers.in(c)[i] = 0.5f * std::sin(0.05f * float(block * 256 + i));
                ASSERT_EQ(instance->process(buffers, 256), kResultOk);
                for (int32 c = 0; c < channels; ++c)
                    for (int32 i = 0; i < 256; ++i)
                        ASSERT_TRUE(std::isfinite(buffers.out(c)[i]));
                instance->pump();
            }
            EXPECT_EQ(instance->flush(), kResultOk);
            instance->deactivate();
            // Deactivating must close whatever exchange queue the plug-in opened, or the host
            // would be left holding it.
            EXPECT_EQ(instance->host().dataExchange().openQueues(), 0);
        }
    }
}

TEST_F(BundleTest, BusesAreOneMainInputAndOutput)
{
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    IComponent* component = instance->component();
    EXPECT_EQ(component->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kInput), 0);
    BusInfo info;
    // Success is kResultTrue here and kResultOk elsewhere; in VST 3 both have the same value.
    ASSERT_EQ(component->getBusInfo(kAudio, kOutput, 0, info), kResultTrue);
    EXPECT_EQ(info.channelCount, 2);
    EXPECT_EQ(info.busType, kMain);
    // With one output bus, index 1 is the first that does not exist.
    EXPECT_EQ(component->getBusInfo(kAudio, kOutput, 1, info), kInvalidArgument);
}

TEST_F(BundleTest, StateCarriesToANewInstance)
{
    // Declared outside the block so that it outlives the first instance. That one is gone before
    // the second is made, so the state can travel only through these bytes.
    qzhost::PluginInstance::State saved;
    {
        auto instance = makeInstance();
        ASSERT_TRUE(instance);
        ASSERT_TRUE(instance->saveState(saved));
        EXPECT_FALSE(saved.component.empty());
        EXPECT_FALSE(saved.controller.empty());
    }
    auto restored = makeInstance();
    ASSERT_TRUE(restored);
    ASSERT_TRUE(restored->restoreState(saved));
    qzhost::PluginInstance::State again;
    ASSERT_TRUE(restored->saveState(again));
    // The comparison is byte for byte, so saving must give the same bytes for the same state,
    // without times, addresses or a changing order.
    EXPECT_EQ(again.component, saved.component);
    EXPECT_EQ(again.controller, saved.controller);
}

} // namespace
