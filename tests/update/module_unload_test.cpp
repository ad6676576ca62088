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

[[noreturn]] void finish(Outcome outcome)
{
    qztest::stopSharedServer();
    std::exit(outcome);
}

// site: where the request goes; waitForRelease: whether the process waits until the worker has
// dropped the module, or ends while the request still waits.
[[noreturn]] void unloadWhileTheRequestWaits(const char* site, bool waitForRelease)
{
    const char* bundle = std::getenv("QZ_BUNDLE");
    if (bundle == nullptr)
        std::exit(NoBundle);
    // This process's own profile, with checking on.
    VarnossQZ::writeWholeFile(VarnossQZ::updateSettingsPath(), VarnossQZ::formatSettingsFile({}));
    qztest::sharedServer().pointUpdateCheckAt(site);

    std::string error;
    std::unique_ptr<qzhost::Module> module = qzhost::Module::load(bundle, error);
    if (!module)
        finish(NoModule);
    const std::string binary = module->binaryPath();
    if (!qzhost::PluginInstance::create(*module, {}, error))
        finish(NoInstance);
    module.reset();
    if (!qztest::libraryLoaded(binary))
        finish(UnloadedTooEarly);
    if (!waitForRelease)
        finish(Done);
    if (!qztest::waitFor([&] { return !qztest::libraryLoaded(binary); }, std::chrono::seconds(40)))
        finish(NeverReleased);
    // The worker's last steps run outside the module; give them time to fail if they would.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    finish(Done);
}

} // namespace

TEST(ModuleLifetime, TheWorkerHoldsTheModuleUntilItHasLeftIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A server that answers after the host has let go; then the module goes.
    EXPECT_EXIT(unloadWhileTheRequestWaits("slow", true), ::testing::ExitedWithCode(Done), "");
}

TEST(ModuleLifetime, TheProcessEndsCleanlyWhileTheRequestStillWaits)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(unloadWhileTheRequestWaits("silent", false), ::testing::ExitedWithCode(Done), "");
}
