// The module's entry and exit as hosts call them: counted, so nested loads work and an exit
// without an entry is refused.

#include "bundle_fixture.h"

#include "library.h"

namespace {

using namespace Steinberg;
using qztest::BundleTest;

TEST_F(BundleTest, NestedEntriesAndExitsSucceedAndTheFactoryStaysUsable)
{
    ASSERT_TRUE(module->callEntry());
    ASSERT_TRUE(module->callEntry());
    EXPECT_TRUE(module->callExit());
    EXPECT_TRUE(module->callExit());
    // The load's own entry is still outstanding: the module keeps working.
    auto instance = makeInstance();
    EXPECT_TRUE(instance);
}

TEST_F(BundleTest, TwoLoadsOfTheSameModuleShareOneFactory)
{
    std::string error;
    auto second = qzhost::Module::load(qztest::bundlePath(), error);
    ASSERT_TRUE(second) << error;
    EXPECT_EQ(second->factory(), module->factory());
    second.reset();
    // The first load is untouched by the second one's exit.
    auto instance = makeInstance();
    EXPECT_TRUE(instance);
}

TEST(ModuleEntry, ExitWithoutEntryIsRefused)
{
    // Opened by hand, without the load's entry call, and left balanced afterwards.
    std::string error;
    void* library = qzhost::platform::openLibrary(qzhost::platform::moduleBinaryPath(qztest::bundlePath()), error);
    ASSERT_NE(library, nullptr) << error;
    bool present = false;
    ASSERT_TRUE(qzhost::platform::callModuleEntry(library, present));
    using GetFactory = IPluginFactory*(PLUGIN_API*)();
    auto getFactory = reinterpret_cast<GetFactory>(qzhost::platform::librarySymbol(library, "GetPluginFactory"));
    ASSERT_NE(getFactory, nullptr);
    IPluginFactory* factory = getFactory();
    if (!factory) {
        qzhost::platform::callModuleExit(library, present);
        qzhost::platform::closeLibrary(library);
        GTEST_SKIP() << "the module's factory is not there yet";
    }
    factory->release();
    EXPECT_TRUE(qzhost::platform::callModuleExit(library, present));
    if (present) {
        EXPECT_FALSE(qzhost::platform::callModuleExit(library, present));
        // The refused exit left the count alone: one entry and one exit balance again.
        EXPECT_TRUE(qzhost::platform::callModuleEntry(library, present));
        EXPECT_TRUE(qzhost::platform::callModuleExit(library, present));
    }
    qzhost::platform::closeLibrary(library);
}

TEST(ModuleEntry, LinuxModuleExportsBothEntryAndExit)
{
    if (!qzhost::platform::moduleEntryRequired())
        GTEST_SKIP() << "entry and exit are optional on this platform";
    std::string error;
    void* library = qzhost::platform::openLibrary(qzhost::platform::moduleBinaryPath(qztest::bundlePath()), error);
    ASSERT_NE(library, nullptr) << error;
    EXPECT_NE(qzhost::platform::librarySymbol(library, "ModuleEntry"), nullptr);
    EXPECT_NE(qzhost::platform::librarySymbol(library, "ModuleExit"), nullptr);
    EXPECT_NE(qzhost::platform::librarySymbol(library, "GetPluginFactory"), nullptr);
    qzhost::platform::closeLibrary(library);
}

TEST(ModuleEntry, WindowsModuleExportsInitAndExit)
{
    if (qzhost::platform::moduleEntryRequired())
        GTEST_SKIP() << "Windows modules only";
    std::string error;
    void* library = qzhost::platform::openLibrary(qzhost::platform::moduleBinaryPath(qztest::bundlePath()), error);
    ASSERT_NE(library, nullptr) << error;
    EXPECT_NE(qzhost::platform::librarySymbol(library, "InitDll"), nullptr);
    EXPECT_NE(qzhost::platform::librarySymbol(library, "ExitDll"), nullptr);
    EXPECT_NE(qzhost::platform::librarySymbol(library, "GetPluginFactory"), nullptr);
    qzhost::platform::closeLibrary(library);
}

} // namespace
