// Reference counting, interface queries and dependents of FObject.

#include "sdk/vst3/fobject.h"
#include "sdk/vst3/interfaces.h"
#include "sdk/vst3/update_handler.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Steinberg;

namespace {

// Puts FObject through its life with small subclasses that record what happens to them: one sets
// an outside flag from its destructor, one logs the update calls it gets as a dependent, one logs
// the updateDone calls that close a notification. Heap objects are held by owned or released by
// hand, while the dependents tests keep theirs on the stack. Those tests share one UpdateHandler
// instance, so a registration must end with its test, through removeDependent or through
// destruction.
struct Tracked : FObject {
    explicit Tracked(bool* destroyed) : destroyed(destroyed) {}
    ~Tracked() override { *destroyed = true; }
    bool* destroyed;
};

// Stores the sender as a raw pointer without taking a reference, so an entry is good for
// comparison only while that sender lives.
struct Recorder : FObject {
    void PLUGIN_API update(FUnknown* changed, int32 message) override { seen.push_back({changed, message}); }
    std::vector<std::pair<FUnknown*, int32>> seen;
};

struct Observed : FObject {
    void updateDone(int32 message) override { done.push_back(message); }
    std::vector<int32> done;
};

TEST(FObjectCounting, StartsAtOneAndDeletesAtZero)
{
    bool destroyed = false;
    auto* object = new Tracked(&destroyed);
    EXPECT_EQ(object->getRefCount(), 1);
    EXPECT_EQ(object->addRef(), 2u);
    EXPECT_EQ(object->release(), 1u);
    EXPECT_FALSE(destroyed);
    // The flag lives outside the object, so it can still be read once the last release has freed
    // the memory. The pointer itself must not be used after this.
    EXPECT_EQ(object->release(), 0u);
    EXPECT_TRUE(destroyed);
}

TEST(FObjectCounting, CopyStartsFreshAndAssignmentKeepsCount)
{
    FObject a;
    a.addRef();
    FObject b(a);
    EXPECT_EQ(b.getRefCount(), 1);
    // A count belongs to the object, not to its value: a stands at 2 here, yet b keeps its own 1
    // through copy and assignment.
    b = a;
    EXPECT_EQ(b.getRefCount(), 1);
    // Balances the addRef above and takes a from 2 back to 1. It must not reach 0, where release
    // deletes the object, because a is on the stack.
    a.release();
}

TEST(FObjectQuery, AnswersUnknownDependentAndOwnIdWithAReference)
{
    auto object = owned(new FObject());
    struct Case {
        const char8* iid;
        bool answered;
    };
    const Case cases[] = {{FUnknown::iid, true},       {IDependent::iid, true},     {FObject::iid, true},
                          {IPluginBase::iid, false},   {Vst::IComponent::iid, false}, {IPlugView::iid, false}};
    for (const auto& c : cases) {
        // A junk non-null value shows that a refused query writes null itself instead of leaving
        // the pointer as it was.
        void* obj = reinterpret_cast<void*>(1);
        tresult result = object->queryInterface(c.iid, &obj);
        if (c.answered) {
            EXPECT_EQ(result, kResultOk);
            ASSERT_NE(obj, nullptr);
            // One reference belongs to owned and one to the query. The release below gives the
            // second back, so the next case starts from 1 again.
            EXPECT_EQ(object->getRefCount(), 2);
            static_cast<FUnknown*>(obj)->release();
        } else {
            EXPECT_EQ(result, kNoInterface);
            EXPECT_EQ(obj, nullptr);
        }
    }
    EXPECT_EQ(object->getRefCount(), 1);
}

TEST(FObjectQuery, NullArgumentsAreRefused)
{
    auto object = owned(new FObject());
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->queryInterface(nullptr, &obj), kInvalidArgument);
    EXPECT_EQ(obj, nullptr);
    // With nowhere to write the answer, no reference may be taken either, as nobody could release
    // it.
    EXPECT_EQ(object->queryInterface(FUnknown::iid, nullptr), kInvalidArgument);
    EXPECT_EQ(object->getRefCount(), 1);
}

TEST(FObjectQuery, IdentityIsTheSameOnEveryPath)
{
    auto object = owned(new FObject());
    auto unknown = queryInterfaceOf<FUnknown>(object);
    auto dependent = queryInterfaceOf<IDependent>(object);
    ASSERT_TRUE(unknown && dependent);
    // COM's identity rule: asking for FUnknown by any route must give the same address, so callers
    // can compare such pointers to tell objects apart.
    EXPECT_EQ(queryInterfaceOf<FUnknown>(dependent).get(), unknown.get());
    EXPECT_EQ(FObject::unknownToObject(dependent), object.get());
    EXPECT_EQ(FCast<FObject>(unknown), object.get());
}

TEST(FObjectType, NamesAndBaseClasses)
{
    FObject object;
    EXPECT_STREQ(object.isA(), "FObject");
    EXPECT_TRUE(object.isA("FObject"));
    EXPECT_TRUE(object.isTypeOf("FObject"));
    EXPECT_FALSE(object.isTypeOf("Other"));
    EXPECT_FALSE(object.isTypeOf(nullptr));
}

class Dependents : public ::testing::Test {
protected:
    // Asks for the shared handler before the test body creates any object or registers a
    // dependent.
    void SetUp() override { UpdateHandler::instance(); }
};

TEST_F(Dependents, ChangedTellsEachRegistrationThenUpdateDone)
{
    Observed object;
    Recorder a, b;
    object.addDependent(&a);
    object.addDependent(&b);
    // Registrations are not merged: b, added twice, hears the change twice, while updateDone still
    // comes once for the whole round.
    object.addDependent(&b);
    object.changed();
    ASSERT_EQ(a.seen.size(), 1u);
    // The sender arrives as its FUnknown pointer, hence the comparison with unknownCast().
    EXPECT_EQ(a.seen[0].first, object.unknownCast());
    EXPECT_EQ(a.seen[0].second, IDependent::kChanged);
    EXPECT_EQ(b.seen.size(), 2u);
    EXPECT_EQ(object.done, std::vector<int32>{IDependent::kChanged});
    object.removeDependent(&a);
    object.removeDependent(&b);
}

TEST_F(Dependents, RemoveDependentRemovesEveryRegistration)
{
    Observed object;
    Recorder a, b;
    for (int i = 0; i < 3; ++i)
        object.addDependent(&a);
    object.addDependent(&b);
    // One call drops all three registrations of a, so only b hears the change that follows.
    object.removeDependent(&a);
    object.changed(IDependent::kWillChange);
    EXPECT_TRUE(a.seen.empty());
    ASSERT_EQ(b.seen.size(), 1u);
    EXPECT_EQ(b.seen[0].second, IDependent::kWillChange);
    object.removeDependent(&b);
    EXPECT_EQ(UpdateHandler::instance()->countDependents(object.unknownCast()), 0);
}

TEST_F(Dependents, DeferredUpdatesArriveOnceWhenTriggered)
{
    Observed object;
    Recorder a;
    object.addDependent(&a);
    object.deferUpdate();
    // Two deferrals of the same message before the trigger collapse into one delivery, followed by
    // one updateDone.
    object.deferUpdate();
    EXPECT_TRUE(a.seen.empty());
    UpdateHandler::instance()->triggerDeferedUpdates();
    EXPECT_EQ(a.seen.size(), 1u);
    EXPECT_EQ(object.done.size(), 1u);
    object.removeDependent(&a);
    // Without dependents updateDone follows at once.
    object.deferUpdate();
    EXPECT_EQ(object.done.size(), 2u);
}

TEST_F(Dependents, ADependentMayRemoveItselfWhileBeingTold)
{
    // Unregisters itself from inside update, which changes the registrations while the handler is
    // still delivering. The target must be set before the first change, since update uses it
    // unchecked.
    struct SelfRemoving : FObject {
        FObject* target = nullptr;
        int calls = 0;
        void PLUGIN_API update(FUnknown*, int32) override
        {
            ++calls;
            target->removeDependent(this);
        }
    };
    FObject object;
    SelfRemoving dependent;
    dependent.target = &object;
    object.addDependent(&dependent);
    object.changed();
    object.changed();
    EXPECT_EQ(dependent.calls, 1);
}

TEST_F(Dependents, DestroyedObjectsAreForgotten)
{
    Recorder survivor;
    {
        Observed object;
        object.addDependent(&survivor);
        {
            Recorder gone;
            // This dependent dies at the end of the inner block while still registered. The change
            // after it must reach the survivor alone.
            object.addDependent(&gone);
        }
        object.changed();
        EXPECT_EQ(survivor.seen.size(), 1u);
    }
    // Nothing removes the survivor by hand, so the destruction of the observed object has to drop
    // that registration.
    EXPECT_EQ(UpdateHandler::instance()->countDependents(nullptr), 0);
}

TEST_F(Dependents, NullArgumentsAreRefused)
{
    auto* handler = UpdateHandler::instance();
    Recorder a;
    // The recorder serves as dependent and, through unknownCast(), as subject, so a refusal can
    // only be due to the null argument.
    EXPECT_EQ(handler->addDependent(nullptr, &a), kInvalidArgument);
    EXPECT_EQ(handler->addDependent(a.unknownCast(), nullptr), kInvalidArgument);
    EXPECT_EQ(handler->removeDependent(nullptr, &a), kInvalidArgument);
    EXPECT_EQ(handler->triggerUpdates(nullptr, 1), kInvalidArgument);
    EXPECT_EQ(handler->deferUpdates(nullptr, 1), kInvalidArgument);
}

} // namespace
