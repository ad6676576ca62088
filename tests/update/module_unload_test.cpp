// A host may release the plug-in and unload its module while the update request still waits on
// the network: the worker keeps the module loaded until it has left it, then lets it go.

#include "tests/update/shared_server.h"

#include "core/user_data_folder.h"
#include "module.h"
#include "plugin_instance.h"
#include "update/update_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

// Exit codes of the process that does it.
enum Outcome { Done = 0, NoBundle = 2, NoModule, NoInstance, UnloadedTooEarly, NeverReleased };

[[noreturn]] void unloadWhileTheRequestWaits()
{
    const char* bundle = std::getenv("QZ_BUNDLE");
    if (bundle == nullptr)
        std::exit(NoBundle);
    // This process's own profile: checking on, the server taking the request and never answering.
    VarnossQZ::writeWholeFile(VarnossQZ::updateSettingsPath(), VarnossQZ::formatSettingsFile({}));
    qztest::sharedServer().pointUpdateCheckAt("silent");

    std::string error;
    std::unique_ptr<qzhost::Module> module = qzhost::Module::load(bundle, error);
    if (!module)
        std::exit(NoModule);
    const std::string binary = module->binaryPath();
    if (!qzhost::PluginInstance::create(*module, {}, error))
        std::exit(NoInstance);
    module.reset();
    if (!qztest::libraryLoaded(binary))
        std::exit(UnloadedTooEarly);
    if (!qztest::waitFor([&] { return !qztest::libraryLoaded(binary); }, std::chrono::seconds(40)))
        std::exit(NeverReleased);
    // The worker's last steps run outside the module; give them time to fail if they would.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::exit(Done);
}

} // namespace

TEST(ModuleLifetime, TheWorkerHoldsTheModuleUntilItHasLeftIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(unloadWhileTheRequestWaits(), ::testing::ExitedWithCode(Done), "");
}
