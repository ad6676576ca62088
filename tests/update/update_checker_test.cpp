/*
 * Runs whole checks: a test prepares the files and the server's reply, calls init, and reads the
 * outcome from the snapshot, the files on disk and the server's request count. A fresh cache
 * settles the check within init; otherwise a worker asks the server, and the test waits for
 * checked before it looks at the result. The server is shared by the whole program, so request
 * counts are compared with one taken beforehand, not with fixed numbers.
 */
#include "tests/update/checker_fixture.h"

#include "update/update_text.h"

#include <filesystem>

using namespace VarnossQZ;
using qztest::CheckerTest;

namespace {

const std::string kNewer = R"({"version":"1.3","url":"https://example.com/get","notes":"Faster\n\nand  better"})";

// Parses before comparing, so a text that is no complete entry gives false, whatever status and
// body are expected.
bool cacheHolds(const std::string& text, int32_t status, const std::string& body)
{
    UpdateCacheEntry entry;
    return parseCacheFile(text, entry) && entry.status == status && entry.body == body;
}

} // namespace

TEST_F(CheckerTest, AFreshCacheAnswersAtOnceAStaleOneAsksTheServer)
{
    // The server offers 1.3 while the cache holds 1.2, so the reported version tells which of the
    // two answered.
    serve(200, kNewer);
    // Margins of ten seconds around the day and the hour; the exact bounds are the rule's tests.
    const struct {
        int64_t age; // now - fetched
        bool fresh;
    } cases[] = {{86390, true}, {86410, false}, {-3590, true}, {-3610, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age);
        // A checker takes only its first init, so each case needs a new one.
        checker = newChecker();
        // A negative age puts the fetch time ahead of the clock: -3590 writes now + 3590, inside
        // the hour that is still accepted, and -3610 falls outside it.
        writeCache(now() - c.age, 200, R"({"version":"1.2"})");
        const int before = requests();
        checker->init(config);
        if (c.fresh) {
            // There is no wait here: with a fresh entry the result has to be complete when init
            // returns.
            const UpdateCheckSnapshot s = checker->snapshot();
            EXPECT_TRUE(s.checked);
            EXPECT_TRUE(s.updateAvailable);
            EXPECT_EQ(s.latestVersion, "1.2");
            EXPECT_EQ(requests(), before);
        } else {
            ASSERT_TRUE(waitChecked());
            EXPECT_EQ(checker->snapshot().latestVersion, "1.3");
            EXPECT_EQ(requests(), before + 1);
            // The reply replaces the stale entry and its fetch time moves to now, with 60 seconds
            // of slack. The body matches byte for byte because its line breaks are JSON escapes,
            // not real line ends, which the cache writer would turn into spaces.
            UpdateCacheEntry entry;
            ASSERT_TRUE(parseCacheFile(cacheText(), entry));
            EXPECT_EQ(entry.body, kNewer);
            EXPECT_NEAR(double(entry.fetched), double(now()), 60.0);
        }
    }
}

TEST_F(CheckerTest, ANewerVersionFromTheServerIsReportedWithItsLinkAndNotes)
{
    serve(200, kNewer);
    checker->init(config);
    ASSERT_TRUE(waitChecked());
    const UpdateCheckSnapshot s = checker->snapshot();
    EXPECT_TRUE(s.enabled);
    EXPECT_TRUE(s.updateAvailable);
    EXPECT_TRUE(s.show);
    EXPECT_EQ(s.latestVersion, "1.3");
    EXPECT_EQ(s.downloadUrl, "https://example.com/get");
    // The two line breaks and the double space in the reply each collapse to a single space.
    EXPECT_EQ(s.notes, "Faster and better");
}

TEST_F(CheckerTest, TheRequestAsksForTheProductWithTheCheckersOwnAgent)
{
    serve(200, kNewer);
    const int before = requests();
    checker->init(config);
    ASSERT_TRUE(waitChecked());
    EXPECT_EQ(requests(), before + 1);
    // The agent is spelled out instead of taken from kUpdateUserAgent, so a change to that
    // constant fails here.
    EXPECT_EQ(qztest::sharedServer().lastRequest(qztest::kVersionTarget), "GET VarnossQZ-UpdateCheck/1.0");
}

TEST_F(CheckerTest, WhatTheServerAnswersIsCachedOnlyWhenItMayBe)
{
    // A 404 is cached with its body dropped, so "gone" is stored as an empty body. A 500 is not
    // cached. A 200 is cached as received even when it cannot be read as a reply.
    const struct {
        int status;
        const char* body;
        bool cached;
        const char* cachedBody;
    } cases[] = {
        {404, "gone", true, ""},
        {500, "broken", false, ""},
        {200, "not json", true, "not json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        checker = newChecker();
        // The entry of the case before would still be fresh and would answer in place of the
        // server.
        std::filesystem::remove(config.cachePath);
        serve(c.status, c.body);
        checker->init(config);
        ASSERT_TRUE(waitChecked());
        const UpdateCheckSnapshot s = checker->snapshot();
        EXPECT_FALSE(s.updateAvailable);
        EXPECT_EQ(s.latestVersion, "");
        EXPECT_EQ(cacheHolds(cacheText(), c.status, c.cachedBody), c.cached);
        // For the 500 the comparison above would also hold if some other entry had been written,
        // so the file has to be empty or absent as well.
        if (!c.cached) {
            EXPECT_EQ(cacheText(), "");
        }
    }
}

TEST_F(CheckerTest, AFreshCachedNotFoundAnswersWithoutARequest)
{
    // A 404 entry ten seconds old is as good an answer as a 200: the check counts as finished,
    // without an update.
    writeCache(now() - 10, 404, "");
    const int before = requests();
    checker->init(config);
    const UpdateCheckSnapshot s = checker->snapshot();
    EXPECT_TRUE(s.checked);
    EXPECT_FALSE(s.updateAvailable);
    EXPECT_EQ(requests(), before);
}

TEST_F(CheckerTest, CheckingOffAtStartAsksNothingUntilSwitchedOn)
{
    serve(200, kNewer);
    UpdateSettings off;
    off.checkEnabled = false;
    // The settings have to be on disk before init, which decides by them whether to start a check.
    writeSettings(off);
    const int before = requests();
    checker->init(config);
    EXPECT_FALSE(checker->snapshot().checked);
    EXPECT_FALSE(checker->snapshot().enabled);
    checker->setEnabled(true);
    EXPECT_EQ(parseSettingsFile(settingsText()).checkEnabled, true);
    ASSERT_TRUE(waitChecked());
    EXPECT_EQ(requests(), before + 1);
    // Once a check has finished, switching off and on again must not start a second request.
    checker->setEnabled(false);
    checker->setEnabled(true);
    // The condition never holds, so this simply waits 300 ms, time for an unwanted request to
    // arrive before the count is compared.
    qztest::waitFor([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(requests(), before + 1);
}

TEST_F(CheckerTest, OnlyTheFirstConfigurationCounts)
{
    UpdateSettings off;
    off.checkEnabled = false;
    writeSettings(off);
    checker->init(config);
    UpdateCheckConfig other = config;
    // This file does not exist and would give the defaults, with checking on. If the second init
    // counted, enabled would be true below.
    other.settingsPath = folder + qztest::nativeSeparator() + "other-settings.txt";
    other.currentVersion = "0.1";
    checker->init(other);
    EXPECT_FALSE(checker->snapshot().enabled);
    EXPECT_FALSE(checker->snapshot().checked);
    // Forces a write, to see which settings path the checker holds.
    checker->remindLater();
    EXPECT_EQ(readWholeFile(other.settingsPath), "");
    EXPECT_GT(parseSettingsFile(settingsText()).remindUntil, 0);
}

TEST_F(CheckerTest, TheUsersChoicesAreKeptAndWrittenAtOnce)
{
    writeCache(now(), 200, kNewer);
    checker->init(config);
    // The prompt has to show first, or its absence after the reminder would prove nothing.
    ASSERT_TRUE(checker->snapshot().show);

    checker->remindLater();
    UpdateSettings saved = parseSettingsFile(settingsText());
    // A reminder lasts one day, 86400 seconds; the 60 allow for the time the test takes.
    EXPECT_NEAR(double(saved.remindUntil), double(now() + 86400), 60.0);
    EXPECT_FALSE(checker->snapshot().show);
    EXPECT_TRUE(checker->snapshot().updateAvailable);

    const std::string before = settingsText();
    // Invalid versions are refused without a trace: the whole file text is compared, so the
    // reminder written before has to survive too.
    checker->skipVersion("1.3.");
    checker->skipVersion("");
    EXPECT_EQ(settingsText(), before);
    // The spaces are trimmed away, but the v stays as the user gave it.
    checker->skipVersion(" v1.3 ");
    EXPECT_EQ(parseSettingsFile(settingsText()).skippedVersion, "v1.3");

    checker->setEnabled(false);
    const UpdateCheckSnapshot s = checker->snapshot();
    EXPECT_FALSE(s.enabled);
    EXPECT_FALSE(s.show);
    // Availability follows from the versions alone and outlasts the user's choices; only show
    // gives way to them.
    EXPECT_TRUE(s.updateAvailable);
    EXPECT_EQ(parseSettingsFile(settingsText()).checkEnabled, false);
}

TEST_F(CheckerTest, WithoutAPerUserFolderEveryProcessAsksAndNothingIsWritten)
{
    serve(200, kNewer);
    const int before = requests();
    // With empty paths for settings and cache, reading yields nothing and writing does nothing, so
    // the answer has to come from the server.
    checker->init({"varnossqz", "1.1.0.0", "", ""});
    ASSERT_TRUE(waitChecked());
    EXPECT_EQ(requests(), before + 1);
    EXPECT_TRUE(checker->snapshot().show);
    checker->remindLater();
    // The reminder works from the checker's memory, although no file holds it.
    EXPECT_FALSE(checker->snapshot().show);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(CheckerTest, AStallingServerNeverHoldsTheCallerAndEndsInTheEmptyResult)
{
    // One server stalls the TLS handshake, one takes the request and never answers; the two
    // checks wait side by side.
    if (qztest::runningUnderWine())
        GTEST_SKIP() << "wine's WinHTTP keeps waiting on a silent server whatever its time-outs; "
                        "this runs on Linux and on Windows";
    const std::vector<std::string> sites = {"stall", "silent"};
    std::vector<UpdateChecker*> checkers;
    for (const std::string& site : sites) {
        qztest::sharedServer().pointUpdateCheckAt(site);
        // Separate cache paths keep the two checks from sharing an entry and show at the end which
        // of them wrote one.
        UpdateCheckConfig own = config;
        own.cachePath += "-" + site;
        checkers.push_back(newChecker());
        checkers.back()->init(own);
        // The request runs on the worker: the caller is back long before any time-out.
        EXPECT_FALSE(checkers.back()->snapshot().checked) << site;
    }
    for (std::size_t i = 0; i < sites.size(); ++i) {
        SCOPED_TRACE(sites[i]);
        UpdateChecker* c = checkers[i];
        // The four time-outs of a request add up to 20 seconds, so 40 leaves as much again for a
        // slow machine.
        ASSERT_TRUE(qztest::waitFor([c] { return c->snapshot().checked; }, std::chrono::seconds(40)));
        const UpdateCheckSnapshot s = c->snapshot();
        EXPECT_FALSE(s.updateAvailable);
        EXPECT_EQ(s.latestVersion, "");
        // A request that fails leaves no cache entry, so it cannot pass for an answer at a later
        // start.
        EXPECT_EQ(readWholeFile(config.cachePath + "-" + sites[i]), "");
    }
}
