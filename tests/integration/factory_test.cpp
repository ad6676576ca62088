// The module's factory as a host sees it: vendor information, the two class entries in every
// form a host may ask for, and the answers to bad requests.

#include "bundle_fixture.h"

#include "text.h"

#include "sdk/vst3/iaudioprocessor.h"
#include "sdk/vst3/icomponent.h"
#include "sdk/vst3/ieditcontroller.h"
#include "sdk/vst3/iplugview.h"

#include <climits>
#include <cstring>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using qztest::BundleTest;

// Row i of the table below is what the factory must report for class index i, so the order of the
// classes is checked along with their fields.
struct ExpectedClass {
    const char* category;
    const char* name;
    uint32 classFlags;
    const char* subCategories;
};

// The processor comes first, then its controller.
constexpr ExpectedClass kExpected[] = {
    {"Audio Module Class", "VarnossQZ", 1, "Fx|Dynamics"},
    {"Component Controller Class", "VarnossQZController", 0, ""},
};
// Both texts are compared in full, so a change of version in the plug-in has to be made here too.
constexpr const char* kVersion = "1.1.0.0";
constexpr const char* kSdkVersion = "VST 3.8.0";

// A fixed text field holds `text`, then zeros to its end.
template <class Char, size_t N>
void expectField(const Char (&field)[N], const std::string& text, const char* what)
{
    // The wide copy lets one helper check char and char16_t fields; the size of Char picks the
    // source. One index serves both forms, which holds for ASCII text, where a char becomes one
    // UTF-16 unit. The length must be below N, so at least one closing zero fits. A failed ASSERT
    // leaves this helper only, and the calling test goes on.
    const std::u16string wide = qzhost::toUtf16(text);
    ASSERT_LT(text.size(), N) << what;
    for (size_t i = 0; i < N; ++i) {
        const Char expected = i < text.size() ? Char(sizeof(Char) == 1 ? Char(text[i]) : Char(wide[i])) : Char(0);
        ASSERT_EQ(field[i], expected) << what << " at " << i;
    }
}

// An id is 16 raw bytes that may contain zeros anywhere, so it is compared as memory and not as a
// string.
bool isZeroId(const char* id)
{
    static const char zero[16] = {};
    return std::memcmp(id, zero, 16) == 0;
}

// A plain TEST without the fixture, so it still runs when the module returns no factory and the
// BundleTest cases are skipped.
TEST(ModuleLoad, OpensTheBinaryInsideTheBundle)
{
    std::string error;
    auto module = qzhost::Module::load(qztest::bundlePath(), error);
    ASSERT_TRUE(module) << error;
    const std::string& path = module->binaryPath();
    const bool linuxLayout = path.ends_with("/Contents/x86_64-linux/VarnossQZ.so");
    const bool windowsLayout = path.ends_with("\\Contents\\x86_64-win\\VarnossQZ.vst3");
    EXPECT_TRUE(linuxLayout || windowsLayout) << path;
}

TEST_F(BundleTest, FactoryInfoNamesTheVendor)
{
    // The record is filled with 0x5A first. A field the factory leaves unwritten, or fills without
    // zeroing its tail, then shows up as a mismatch instead of passing on leftover zeros.
    PFactoryInfo info;
    std::memset(static_cast<void*>(&info), 0x5A, sizeof info);
    ASSERT_EQ(module->factory()->getFactoryInfo(&info), kResultOk);
    expectField(info.vendor, "VarnossLab", "vendor");
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    // This second reading goes through the host's own wrapper. The address fields are checked
    // loosely: the url must not be empty and the email must contain an @.
    const qzhost::FactoryInfo read = module->factoryInfo();
    EXPECT_FALSE(read.url.empty());
    EXPECT_NE(read.email.find('@'), std::string::npos) << read.email;
}

TEST_F(BundleTest, ClassInfo2HasTheExactEntries)
{
    auto factory2 = module->factory2();
    ASSERT_TRUE(factory2);
    // The count is asserted before the loop because the indexes 0 and 1 also select the rows of
    // kExpected.
    ASSERT_EQ(factory2->countClasses(), 2);
    for (int32 i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        PClassInfo2 info;
        std::memset(static_cast<void*>(&info), 0x5A, sizeof info);
        ASSERT_EQ(factory2->getClassInfo2(i, &info), kResultOk);
        EXPECT_FALSE(isZeroId(info.cid));
        EXPECT_EQ(info.cardinality, PClassInfo::kManyInstances);
        expectField(info.category, kExpected[i].category, "category");
        expectField(info.name, kExpected[i].name, "name");
        EXPECT_EQ(info.classFlags, kExpected[i].classFlags);
        expectField(info.subCategories, kExpected[i].subCategories, "subCategories");
        expectField(info.vendor, "", "vendor");
        expectField(info.version, kVersion, "version");
        expectField(info.sdkVersion, kSdkVersion, "sdkVersion");
    }
}

// A host may read any of the three record forms, so one index must name the same class id in each
// of them.
TEST_F(BundleTest, UnicodeAndPlainInfoAgreeWithInfo2)
{
    auto factory3 = module->factory3();
    ASSERT_TRUE(factory3);
    for (int32 i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // This record serves only as the reference for the ids, so it needs no 0x5A fill; its
        // texts are checked in the test above.
        PClassInfo2 info2;
        ASSERT_EQ(factory3->getClassInfo2(i, &info2), kResultOk);

        PClassInfoW wide;
        std::memset(static_cast<void*>(&wide), 0x5A, sizeof wide);
        ASSERT_EQ(factory3->getClassInfoUnicode(i, &wide), kResultOk);
        EXPECT_EQ(std::memcmp(wide.cid, info2.cid, 16), 0);
        EXPECT_EQ(wide.cardinality, PClassInfo::kManyInstances);
        expectField(wide.category, kExpected[i].category, "category");
        expectField(wide.name, kExpected[i].name, "name");
        EXPECT_EQ(wide.classFlags, kExpected[i].classFlags);
        expectField(wide.subCategories, kExpected[i].subCategories, "subCategories");
        expectField(wide.vendor, "", "vendor");
        expectField(wide.version, kVersion, "version");
        expectField(wide.sdkVersion, kSdkVersion, "sdkVersion");

        // The oldest record form has no flags, subcategories, vendor or versions, so only the
        // fields it shares with the others are compared.
        PClassInfo plain;
        std::memset(static_cast<void*>(&plain), 0x5A, sizeof plain);
        ASSERT_EQ(factory3->getClassInfo(i, &plain), kResultOk);
        EXPECT_EQ(std::memcmp(plain.cid, info2.cid, 16), 0);
        EXPECT_EQ(plain.cardinality, PClassInfo::kManyInstances);
        expectField(plain.category, kExpected[i].category, "category");
        expectField(plain.name, kExpected[i].name, "name");
    }
}

// Checks the host's side of the exchange: the entries it builds must come from the Unicode
// records, not from one of the older forms.
TEST_F(BundleTest, HostReadsBothClassesInUnicode)
{
    const auto classes = module->classes();
    ASSERT_EQ(classes.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(classes[i].source, qzhost::ClassEntry::Source::Unicode);
        EXPECT_EQ(classes[i].name, kExpected[i].name);
    }
}

TEST_F(BundleTest, ProcessorNamesItsControllerClass)
{
    const auto classes = module->classes();
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_NE(classes[0].cid, classes[1].cid);

    // The component is asked for its controller class without a call to initialize here. The
    // pointer from createInstance already carries a reference, which owned takes over without
    // adding another.
    void* obj = nullptr;
    ASSERT_EQ(module->factory()->createInstance(classes[0].cid.data(), IComponent::iid, &obj), kResultOk);
    auto component = owned(static_cast<IComponent*>(obj));
    TUID controllerId = {};
    EXPECT_EQ(component->getControllerClassId(controllerId), kResultTrue);
    EXPECT_EQ(std::memcmp(controllerId, classes[1].cid.data(), 16), 0);
}

// A saved project finds its plug-in by class id, so an id made afresh at each load would break it.
TEST_F(BundleTest, ClassIdsStayTheSameAcrossLoads)
{
    const auto first = module->classes();
    // The first module goes before the second load; with it still open, the loader could hand back
    // the library already in memory and the comparison would prove little. The entries in first
    // are copies, so they outlive it.
    module.reset();
    std::string error;
    module = qzhost::Module::load(qztest::bundlePath(), error);
    ASSERT_TRUE(module) << error;
    const auto second = module->classes();
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i].cid, second[i].cid);
}

TEST_F(BundleTest, SecondGetPluginFactoryReturnsTheSameFactoryWithOneMoreReference)
{
    IPluginFactory* factory = module->factory();
    // The count cannot be read directly, but addRef returns the new one, so a pair of addRef and
    // release reads it without changing it. With one reference held, before is 2; once again holds
    // another, after is 3.
    const uint32 before = factory->addRef();
    factory->release();

    // This pointer must stay alive until the second reading, or its reference would be gone before
    // it is counted.
    auto again = module->callGetPluginFactory();
    ASSERT_EQ(again.get(), factory);
    const uint32 after = factory->addRef();
    factory->release();
    EXPECT_EQ(after, before + 1);
}

TEST_F(BundleTest, FactoryAnswersItsInterfacesOnly)
{
    IPluginFactory* factory = module->factory();
    // A successful query adds a reference for the caller, so each round gives it back.
    for (const Uid& iid : {FUnknown::iid, IPluginFactory::iid, IPluginFactory2::iid, IPluginFactory3::iid}) {
        void* obj = nullptr;
        EXPECT_EQ(factory->queryInterface(iid, &obj), kResultOk);
        ASSERT_NE(obj, nullptr);
        static_cast<FUnknown*>(obj)->release();
    }
    // The pointer starts as a non-null value, so finding null afterwards proves that the factory
    // cleared it on refusal.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->queryInterface(IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

TEST_F(BundleTest, ClassInfoRefusesBadIndexesAndNullRecords)
{
    auto factory3 = module->factory3();
    ASSERT_TRUE(factory3);
    // With two classes, 2 is the first index past the end and -1 the last before the start. The
    // extremes would expose a range check that overflows.
    for (const int32 index : {-1, 2, 3, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(index);
        PClassInfo plain;
        PClassInfo2 info2;
        PClassInfoW wide;
        EXPECT_EQ(factory3->getClassInfo(index, &plain), kInvalidArgument);
        EXPECT_EQ(factory3->getClassInfo2(index, &info2), kInvalidArgument);
        EXPECT_EQ(factory3->getClassInfoUnicode(index, &wide), kInvalidArgument);
    }
    // Index 0 is valid, so only the null record can cause these refusals.
    EXPECT_EQ(factory3->getClassInfo(0, nullptr), kInvalidArgument);
    EXPECT_EQ(factory3->getClassInfo2(0, nullptr), kInvalidArgument);
    EXPECT_EQ(factory3->getClassInfoUnicode(0, nullptr), kInvalidArgument);
    // Hosts never pass null here; it must not crash.
    factory3->getFactoryInfo(nullptr);
}

TEST_F(BundleTest, CreateInstanceRefusesUnknownClassesAndInterfaces)
{
    const auto classes = module->classes();
    ASSERT_EQ(classes.size(), 2u);
    const char* processorId = classes[0].cid.data();
    const char* controllerId = classes[1].cid.data();
    const char unknownId[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

    struct Case {
        const char* what;
        const char* cid;
        const char* iid;
        tresult expected;
    };
    // Some rows pair a real class with an interface that belongs to the other object or to a view,
    // so the factory must check the interface as well as the class. Null ids give
    // kInvalidArgument, while well-formed ids that do not fit give kNoInterface.
    const Case cases[] = {
        {"unknown class", unknownId, IComponent::iid, kNoInterface},
        {"interface id as class id", IComponent::iid, IComponent::iid, kNoInterface},
        {"processor as a view", processorId, IPlugView::iid, kNoInterface},
        {"processor as a controller", processorId, IEditController::iid, kNoInterface},
        {"controller as a component", controllerId, IComponent::iid, kNoInterface},
        {"null class id", nullptr, IComponent::iid, kInvalidArgument},
        {"null interface id", processorId, nullptr, kInvalidArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        void* obj = reinterpret_cast<void*>(1);
        EXPECT_EQ(module->factory()->createInstance(c.cid, c.iid, &obj), c.expected);
        EXPECT_EQ(obj, nullptr);
    }
    // A null result pointer needs its own call, since the loop passes a valid one for each case.
    EXPECT_EQ(module->factory()->createInstance(processorId, IComponent::iid, nullptr), kInvalidArgument);
}

TEST_F(BundleTest, EachClassIsMadeForEveryInterfaceItOffers)
{
    const auto classes = module->classes();
    ASSERT_EQ(classes.size(), 2u);
    // cls is an index into classes: 0 for the processor, 1 for its controller.
    struct Case {
        size_t cls;
        Uid iid;
    };
    const Case cases[] = {
        {0, FUnknown::iid},    {0, IComponent::iid},      {0, IAudioProcessor::iid}, {0, IPluginBase::iid},
        {1, FUnknown::iid},    {1, IEditController::iid}, {1, IPluginBase::iid},
    };
    // FUnknown and IPluginBase appear for both classes, so the class id alone must decide which
    // object is made.
    for (const Case& c : cases) {
        void* obj = nullptr;
        ASSERT_EQ(module->factory()->createInstance(classes[c.cls].cid.data(), c.iid, &obj), kResultOk);
        ASSERT_NE(obj, nullptr);
        // The factory keeps no reference: the caller's is the only one.
        EXPECT_EQ(static_cast<FUnknown*>(obj)->release(), 0u);
    }
}

} // namespace
