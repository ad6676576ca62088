/*
 * Gives each test a new update checker, its own settings and cache paths, and a canned reply from
 * the loopback server. SetUp builds the checker but does not pass it the configuration, so a test
 * can first write files and choose the reply, then hand config over and wait for the result.
 */
#pragma once
// A checker of its own for each test, with its files in a folder of its own and the request
// pointed at the shared loopback server.

#include "tests/support/test_profile.h"
#include "tests/update/shared_server.h"
#include "update/update_checker.h"
#include "update/update_files.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace qztest {

// Used both to set the reply and to count requests, so it must match the checker's request
// exactly, query included.
inline const char* const kVersionTarget = "/api/version?product=varnossqz";

class CheckerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sharedServer().running());
        sharedServer().pointUpdateCheckAt("trusted");
        const char sep = nativeSeparator();
        // Suite and test name together keep one test's files from being found by another in the
        // same program.
        folder = testProfileFolder() + sep + "checker-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        config = {"varnossqz", "1.1.0.0", folder + sep + "update-settings.txt", folder + sep + "update-cache.txt"};
        checker = newChecker();
    }

    // Never destroyed, like the process-wide one: a worker may still be running after the test.
    static VarnossQZ::UpdateChecker* newChecker()
    {
        // The list itself is never freed either, so the checkers stay reachable until the process
        // ends.
        static std::vector<VarnossQZ::UpdateChecker*>* const all = new std::vector<VarnossQZ::UpdateChecker*>();
        all->push_back(new VarnossQZ::UpdateChecker());
        return all->back();
    }

    static int64_t now() { return static_cast<int64_t>(std::time(nullptr)); }

    void writeSettings(const VarnossQZ::UpdateSettings& settings)
    {
        VarnossQZ::writeWholeFile(config.settingsPath, VarnossQZ::formatSettingsFile(settings));
    }
    void writeCache(int64_t fetched, int32_t status, const std::string& body)
    {
        VarnossQZ::writeWholeFile(config.cachePath, VarnossQZ::formatCacheFile({fetched, status, body}));
    }
    std::string settingsText() const { return VarnossQZ::readWholeFile(config.settingsPath); }
    std::string cacheText() const { return VarnossQZ::readWholeFile(config.cachePath); }

    void serve(int status, const std::string& body)
    {
        sharedServer().setResponse(kVersionTarget, httpResponse(status, body));
    }
    int requests() const { return sharedServer().requestCount(kVersionTarget); }

    // Returns false if no check has finished within the timeout, so a test should assert the
    // result before reading the snapshot.
    bool waitChecked(std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        return waitFor([this] { return checker->snapshot().checked; }, timeout);
    }

    std::string folder;
    VarnossQZ::UpdateCheckConfig config;
    // Belongs to the list in newChecker; a test must not delete it.
    VarnossQZ::UpdateChecker* checker = nullptr;
};

} // namespace qztest
