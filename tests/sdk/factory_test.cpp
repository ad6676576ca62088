// The class factory as a host sees it.

#include "sdk/vst3/fobject.h"
#include "sdk/vst3/interfaces.h"
#include "sdk/vst3/plugin_factory.h"
#include "sdk/vst3/timer.h"

#include <gtest/gtest.h>

#include <string>

using namespace Steinberg;

namespace {

// makeFactory registers kFirstId at index 0 and kSecondId at index 1, and the tests rely on that
// order.
const FUID kFirstId(0x11111111, 0x22222222, 0x33333333, 0x44444444);
const FUID kSecondId(0x55555555, 0x66666666, 0x77777777, 0x88888888);

// The smallest object a factory can create: it answers what FObject answers and nothing more, so
// asking it for IComponent fails.
struct Plain : FObject {};

// Hands over the new object together with its first reference, which the factory then has to
// account for.
FUnknown* createPlain(void*)
{
    return static_cast<FUnknown*>(new Plain());
}
FUnknown* createNothing(void*)
{
    return nullptr;
}
// Shared between createRemembering and the test that registers it, since a plain creation function
// has no other place to leave what it was given.
void* lastContext = nullptr;
FUnknown* createRemembering(void* context)
{
    lastContext = context;
    return createPlain(context);
}

// Builds a factory with two classes. The class infos are local and gone once this returns, yet the
// tests read them back later, so the factory has to keep its own copies.
IPtr<CPluginFactory> makeFactory()
{
    auto factory = owned(new CPluginFactory(PFactoryInfo("Vendor", "https://example.invalid", "a@b.invalid", 0)));
    PClassInfo2 first(kFirstId, PClassInfo::kManyInstances, Vst::kVstAudioEffectClass, "Effect", Vst::kDistributable,
                      "Fx|Dynamics", "", "1.2.3.4", Vst::kVstVersionString);
    PClassInfo2 second(kSecondId, PClassInfo::kManyInstances, Vst::kVstComponentControllerClass, "Controller", 0, "",
                       "", "1.2.3.4", Vst::kVstVersionString);
    // EXPECT is used because ASSERT needs a function returning void, and this one returns the
    // factory.
    EXPECT_TRUE(factory->registerClass(&first, createPlain));
    EXPECT_TRUE(factory->registerClass(&second, createPlain));
    return factory;
}

// The flags were given as 0, yet kUnicode is reported: the factory adds it by itself.
TEST(Factory, InfoAlwaysCarriesUnicodeFlag)
{
    auto factory = makeFactory();
    PFactoryInfo info;
    EXPECT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Vendor");
    EXPECT_STREQ(info.url, "https://example.invalid");
    EXPECT_STREQ(info.email, "a@b.invalid");
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    // A null info is accepted here, unlike in the class info calls, which answer kInvalidArgument.
    EXPECT_EQ(factory->getFactoryInfo(nullptr), kResultOk);
}

// The same registration is read through the three info structures. The 8-bit strings given at
// registration must come out widened in the Unicode form, apart from the category and
// subcategories, which stay 8-bit.
TEST(Factory, ClassInfosInAllThreeForms)
{
    auto factory = makeFactory();
    ASSERT_EQ(factory->countClasses(), 2);

    PClassInfo info;
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    EXPECT_TRUE(iidEqual(info.cid, kFirstId));
    EXPECT_EQ(info.cardinality, PClassInfo::kManyInstances);
    EXPECT_STREQ(info.category, "Audio Module Class");
    EXPECT_STREQ(info.name, "Effect");

    PClassInfo2 info2;
    ASSERT_EQ(factory->getClassInfo2(1, &info2), kResultOk);
    EXPECT_TRUE(iidEqual(info2.cid, kSecondId));
    EXPECT_STREQ(info2.category, "Component Controller Class");
    EXPECT_EQ(info2.classFlags, 0u);
    EXPECT_STREQ(info2.subCategories, "");
    // An empty class vendor stays empty; it is not filled in from the factory's own "Vendor".
    EXPECT_STREQ(info2.vendor, "");
    EXPECT_STREQ(info2.version, "1.2.3.4");
    EXPECT_STREQ(info2.sdkVersion, "VST 3.8.0");

    PClassInfoW infoW;
    ASSERT_EQ(factory->getClassInfoUnicode(0, &infoW), kResultOk);
    EXPECT_TRUE(iidEqual(infoW.cid, kFirstId));
    EXPECT_EQ(std::u16string(infoW.name), u"Effect");
    EXPECT_EQ(infoW.classFlags, 1u);
    EXPECT_STREQ(infoW.subCategories, "Fx|Dynamics");
    EXPECT_EQ(std::u16string(infoW.vendor), u"");
    EXPECT_EQ(std::u16string(infoW.version), u"1.2.3.4");
    EXPECT_EQ(std::u16string(infoW.sdkVersion), u"VST 3.8.0");
}

// The two bytes C3 A9 are one UTF-8 character and must become the single unit 00E9. Widening byte
// by byte would give five units in place of four.
TEST(Factory, UnicodeCopyDecodesUtf8Names)
{
    auto factory = owned(new CPluginFactory(PFactoryInfo()));
    PClassInfo2 entry(kFirstId, 1, "Audio Module Class", "Caf\xC3\xA9", 0, "", "", "1", "");
    ASSERT_TRUE(factory->registerClass(&entry, createPlain));
    PClassInfoW infoW;
    ASSERT_EQ(factory->getClassInfoUnicode(0, &infoW), kResultOk);
    EXPECT_EQ(std::u16string(infoW.name), u"Caf\u00E9");
}

TEST(Factory, BadIndexesAndNullPointers)
{
    auto factory = makeFactory();
    PClassInfo info;
    PClassInfo2 info2;
    PClassInfoW infoW;
    // Two classes make 0 and 1 the valid indexes, so this tries one below, the first one past the
    // end and one far beyond.
    for (int32 index : {-1, 2, 1000}) {
        EXPECT_EQ(factory->getClassInfo(index, &info), kInvalidArgument);
        EXPECT_EQ(factory->getClassInfo2(index, &info2), kInvalidArgument);
        EXPECT_EQ(factory->getClassInfoUnicode(index, &infoW), kInvalidArgument);
    }
    EXPECT_EQ(factory->getClassInfo(0, nullptr), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo2(0, nullptr), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfoUnicode(0, nullptr), kInvalidArgument);
}

// A class registered with wide strings still takes up an index, but the 8-bit calls answer
// kResultFalse and give no usable id or name. A caller must then use the Unicode call.
TEST(Factory, UnicodeOnlyClassesAreNotOfferedIn8Bit)
{
    auto factory = owned(new CPluginFactory(PFactoryInfo()));
    PClassInfoW entry(kFirstId, 1, "Audio Module Class", u"Wide", 0, "", u"", u"1", u"");
    ASSERT_TRUE(factory->registerClass(&entry, createPlain));
    PClassInfo info;
    PClassInfo2 info2;
    EXPECT_EQ(factory->getClassInfo(0, &info), kResultFalse);
    EXPECT_FALSE(FUID::fromTUID(info.cid).isValid());
    EXPECT_EQ(factory->getClassInfo2(0, &info2), kResultFalse);
    EXPECT_STREQ(info2.name, "");
    PClassInfoW infoW;
    EXPECT_EQ(factory->getClassInfoUnicode(0, &infoW), kResultOk);
    EXPECT_EQ(std::u16string(infoW.name), u"Wide");
}

// A refused registration must leave the count alone. The oldest info form is accepted too and can
// be read back through the newer one, with the class flags it lacks reported as 0.
TEST(Factory, RegistrationNeedsInfoAndFunction)
{
    auto factory = owned(new CPluginFactory(PFactoryInfo()));
    PClassInfo2 entry;
    // The cast picks one overload; a bare nullptr would fit more than one of them.
    EXPECT_FALSE(factory->registerClass(static_cast<PClassInfo2*>(nullptr), createPlain));
    EXPECT_FALSE(factory->registerClass(&entry, nullptr));
    EXPECT_EQ(factory->countClasses(), 0);
    PClassInfo old(kFirstId, 1, "Audio Module Class", "Old");
    EXPECT_TRUE(factory->registerClass(&old, createPlain));
    PClassInfo2 widened;
    ASSERT_EQ(factory->getClassInfo2(0, &widened), kResultOk);
    EXPECT_STREQ(widened.name, "Old");
    EXPECT_EQ(widened.classFlags, 0u);
    EXPECT_TRUE(factory->isClassRegistered(kFirstId));
    EXPECT_FALSE(factory->isClassRegistered(kSecondId));
    factory->removeAllClasses();
    EXPECT_EQ(factory->countClasses(), 0);
}

// The creation function brings one reference and the interface query adds another, so the factory
// must drop one. The caller ends up with exactly one, and a single release frees the object.
TEST(Factory, CreateInstanceHandsOutOneReference)
{
    auto factory = makeFactory();
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(kFirstId, IDependent::iid, &obj), kResultOk);
    auto* dependent = static_cast<IDependent*>(obj);
    ASSERT_NE(dependent, nullptr);
    EXPECT_EQ(FObject::unknownToObject(dependent)->getRefCount(), 1);
    dependent->release();
}

TEST(Factory, CreateInstanceFailures)
{
    auto factory = makeFactory();
    PClassInfo2 none(FUID(9, 9, 9, 9), 1, "Audio Module Class", "None", 0, "", "", "1", "");
    factory->registerClass(&none, createNothing);
    struct Case {
        FIDString cid;
        FIDString iid;
        tresult expected;
    };
    // The object can be created in this case but does not answer IComponent, so the failure comes
    // from the query that follows the creation.
    const Case cases[] = {{kFirstId, Vst::IComponent::iid, kNoInterface},
                          {FUID(1, 2, 3, 4), FUnknown::iid, kNoInterface},
                          {FUID(9, 9, 9, 9), FUnknown::iid, kNoInterface},
                          {nullptr, FUnknown::iid, kInvalidArgument},
                          {kFirstId, nullptr, kInvalidArgument}};
    for (const auto& c : cases) {
        // Starts from a non-null value so that the check below proves obj is cleared on failure
        // and not merely left alone.
        void* obj = reinterpret_cast<void*>(1);
        EXPECT_EQ(factory->createInstance(c.cid, c.iid, &obj), c.expected);
        EXPECT_EQ(obj, nullptr);
    }
    EXPECT_EQ(factory->createInstance(kFirstId, FUnknown::iid, nullptr), kInvalidArgument);
}

// The pointer given at registration must reach the creation function unchanged. Only its address
// matters; marker is never read or written.
TEST(Factory, CreateFunctionGetsItsContext)
{
    auto factory = owned(new CPluginFactory(PFactoryInfo()));
    int marker = 0;
    PClassInfo2 entry(kFirstId, 1, "Audio Module Class", "E", 0, "", "", "1", "");
    factory->registerClass(&entry, createRemembering, &marker);
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(kFirstId, FUnknown::iid, &obj), kResultOk);
    static_cast<FUnknown*>(obj)->release();
    EXPECT_EQ(lastContext, &marker);
}

TEST(Factory, AnswersTheFactoryInterfacesOnly)
{
    auto factory = makeFactory();
    for (FIDString iid : {FUnknown::iid, IPluginFactory::iid, IPluginFactory2::iid, IPluginFactory3::iid}) {
        auto answered = queryInterfaceOf<FUnknown>(factory);
        void* obj = nullptr;
        ASSERT_EQ(factory->queryInterface(iid, &obj), kResultOk);
        // The factory interfaces form one inheritance chain, so all four ids lead to the same
        // address.
        EXPECT_EQ(obj, static_cast<IPluginFactory3*>(factory.get()));
        // Each successful query adds a reference; without this release the factory would outlive
        // the test and gPluginFactory would stay set.
        static_cast<FUnknown*>(obj)->release();
    }
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->queryInterface(Vst::IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(factory->queryInterface(nullptr, &obj), kInvalidArgument);
    EXPECT_EQ(factory->queryInterface(FUnknown::iid, nullptr), kInvalidArgument);
}

// The global is set while a factory exists and cleared when the last reference goes. The first
// check also depends on earlier tests having released theirs.
TEST(Factory, GlobalPointerFollowsTheFactoryLife)
{
    EXPECT_EQ(gPluginFactory, nullptr);
    {
        auto factory = makeFactory();
        EXPECT_EQ(gPluginFactory, factory.get());
        factory->addRef();
        // release returns the references that are left: 2 after addRef, then 1, so the factory and
        // the global both survive.
        EXPECT_EQ(factory->release(), 1u);
    }
    EXPECT_EQ(gPluginFactory, nullptr);
}

TEST(Factory, HostContextWithoutRunLoop)
{
    auto factory = makeFactory();
    auto other = owned(new FObject());
    // The answer is fixed per build by kComCompatible and does not depend on the context: an
    // object without a run loop and a null pointer get the same result, and no run loop is stored.
    tresult expected = kComCompatible ? kNotImplemented : kResultTrue;
    EXPECT_EQ(factory->setHostContext(other), expected);
    EXPECT_EQ(factory->setHostContext(nullptr), expected);
    EXPECT_EQ(getModuleRunLoop(), nullptr);
}

} // namespace
