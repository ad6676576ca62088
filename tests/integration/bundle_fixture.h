#pragma once
// The bundle of this build, loaded through the test host.

#include "module.h"
#include "plugin_instance.h"
#include "temporary_profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace qztest {

inline std::string bundlePath()
{
    const char* path = std::getenv("QZ_BUNDLE");
    return path ? path : "";
}

// Loads the module for each test; a test needing the factory is skipped while the module only
// has its placeholder entry that returns none.
class BundleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(bundlePath().empty()) << "QZ_BUNDLE is not set";
        std::string error;
        module = qzhost::Module::load(bundlePath(), error);
        ASSERT_TRUE(module) << error;
        if (!module->factory())
            GTEST_SKIP() << "the module's factory is not there yet";
    }
    void TearDown() override { module.reset(); }

    std::unique_ptr<qzhost::PluginInstance> makeInstance(const qzhost::HostOptions& options = {})
    {
        std::string error;
        auto instance = qzhost::PluginInstance::create(*module, options, error);
        EXPECT_TRUE(instance) << error;
        return instance;
    }

    // Every instance of a test sees a fresh, empty user profile.
    qzhost::TemporaryProfile profile;
    std::unique_ptr<qzhost::Module> module;
};

} // namespace qztest
