// ThreadChecker answers true only on its own thread.

#include "sdk/vst3/thread_checker.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Steinberg::Vst;

namespace {

// Creates a checker on the test's thread, then asks it from there and from a second thread.
TEST(ThreadChecker, TrueOnlyOnTheCreatingThread)
{
    auto checker = ThreadChecker::create();
    EXPECT_TRUE(checker->test());
    EXPECT_TRUE(checker->test("not shown"));
    // Starts true, so only a real answer of false passes.
    bool elsewhere = true;
    std::thread other([&] { elsewhere = checker->test(nullptr, false); });
    other.join();
    EXPECT_FALSE(elsewhere);
}

} // namespace
