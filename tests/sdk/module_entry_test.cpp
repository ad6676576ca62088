// Counted module entry and exit.

#include "sdk/vst3/module_entry.h"

#include <gtest/gtest.h>

using namespace Steinberg;

namespace {

TEST(ModuleEntry, CountsNestedCallsAndRefusesSurplusExits)
{
    int handle = 0;
    EXPECT_EQ(moduleEntryCount(), 0);
    EXPECT_FALSE(moduleExit());
    EXPECT_EQ(moduleEntryCount(), 0);
    EXPECT_TRUE(moduleEntry(&handle));
    EXPECT_TRUE(moduleEntry(nullptr));
    EXPECT_EQ(moduleEntryCount(), 2);
    EXPECT_TRUE(moduleExit());
    EXPECT_TRUE(moduleExit());
    EXPECT_FALSE(moduleExit());
    EXPECT_EQ(moduleEntryCount(), 0);
    // After a balanced exit a new entry counts from one again.
    EXPECT_TRUE(moduleEntry(nullptr));
    EXPECT_EQ(moduleEntryCount(), 1);
    EXPECT_TRUE(moduleExit());
}

TEST(ModuleEntry, KnowsItsOwnFile)
{
    EXPECT_FALSE(getModulePath().empty());
}

} // namespace
