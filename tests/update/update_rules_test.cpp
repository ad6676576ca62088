/*
 * Tests the two decisions that depend on the clock, whether a cached answer is still fresh and
 * whether the prompt shows, without files, server or waiting. Both rules take the current time as
 * a parameter, so a fixed T lets the cases sit exactly on the bounds. buildSnapshot joins the
 * user's settings with the server's result.
 */
#include "update/update_checker.h"

#include <gtest/gtest.h>

using namespace VarnossQZ;

namespace {

constexpr int64_t T = 1767000000;

// The result is marked ok whatever the version, so the cases below depend on the version
// comparison alone.
UpdateCheckResult found(const char* version)
{
    return {true, version, "https://example.com/d", "notes"};
}

} // namespace

TEST(CacheFreshness, YoungerThanADayAndAtMostAnHourAhead)
{
    // The bounds differ in kind: exactly 86400 seconds back is already stale, exactly 3600 ahead
    // is still fresh.
    const struct {
        int64_t fetched;
        bool fresh;
    } cases[] = {
        {T, true},          {T - 86399, true},  {T - 86400, false}, {T + 3600, true},
        {T + 3601, false},  {0, false},         {-5, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isCacheFresh({c.fetched, 200, ""}, T), c.fresh) << c.fetched - T;
}

TEST(UpdatePrompt, ShowRule)
{
    const struct {
        const char* name;
        bool enabled;
        const char* skipped;
        int64_t remindUntil;
        const char* server;
        bool available;
        bool show;
    } cases[] = {
        {"newer", true, "", 0, "1.2", true, true},
        {"same, shorter", true, "", 0, "1.1", false, false},
        {"same, three parts", true, "", 0, "1.1.0", false, false},
        {"same with v", true, "", 0, "v1.1.0.0", false, false},
        {"older", true, "", 0, "1.0.9", false, false},
        {"checking off", false, "", 0, "1.2", true, false},
        {"skipped that version", true, "1.2", 0, "1.2", true, false},
        {"skipped a newer one", true, "1.2", 0, "1.1.9", true, false},
        {"newer than the skipped", true, "1.2", 0, "1.2.0.1", true, true},
        {"invalid skip counts as none", true, "1.2.", 0, "1.2", true, true},
        {"reminded: now + 86400", true, "", T + 86400, "1.2", true, false},
        {"reminded: now + 90000", true, "", T + 90000, "1.2", true, false},
        {"too far ahead: now + 90001", true, "", T + 90001, "1.2", true, true},
        {"remind time is now", true, "", T, "1.2", true, true},
        {"remind time passed", true, "", T - 1, "1.2", true, true},
    };
    for (const auto& c : cases) {
        UpdateSettings settings{c.enabled, c.skipped, c.remindUntil};
        const UpdateCheckSnapshot s = buildSnapshot(settings, true, found(c.server), "1.1.0.0", T);
        EXPECT_EQ(s.updateAvailable, c.available) << c.name;
        EXPECT_EQ(s.show, c.show) << c.name;
        EXPECT_EQ(s.enabled, c.enabled) << c.name;
        // The snapshot keeps the server's version even when it is not newer; leaving it out is up
        // to snapshotToJson.
        EXPECT_EQ(s.latestVersion, c.server) << c.name;
    }
}

TEST(UpdatePrompt, NothingBeforeTheCheckHasFinishedOrWithoutAValidReply)
{
    // Version 9.0 would be newer, but an unfinished check outweighs any result.
    UpdateCheckSnapshot s = buildSnapshot({}, false, found("9.0"), "1.1.0.0", T);
    EXPECT_FALSE(s.checked);
    EXPECT_FALSE(s.updateAvailable);
    EXPECT_FALSE(s.show);
    s = buildSnapshot({}, true, {}, "1.1.0.0", T);
    EXPECT_TRUE(s.checked);
    EXPECT_FALSE(s.updateAvailable);
    EXPECT_FALSE(s.show);
    UpdateCheckResult notOk = found("9.0");
    // A newer version in the result does not count without its ok flag.
    notOk.ok = false;
    EXPECT_FALSE(buildSnapshot({}, true, notOk, "1.1.0.0", T).updateAvailable);
}
