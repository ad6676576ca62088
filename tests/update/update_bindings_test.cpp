/*
 * Calls the functions bound to a webview as a page would: parameters go in as JSON, and the
 * checker's state comes back as a JSON object. The fixture binds one checker but leaves init to
 * the test, because the cache file, the settings file and the endpoint have to be in place before
 * it. Where the cache is fresh, the result is complete as soon as init returns; a test that needs
 * an unfinished check points the shared server at its stalling site.
 */
#include "tests/update/checker_fixture.h"

#include "recording_webview.h"
#include "update/update_bindings.h"

using namespace VarnossQZ;
using qztest::CheckerTest;
using webhost::json;

namespace {

const std::string kNewer = R"({"version":"1.3","url":"https://example.com/get","notes":"New"})";

class UpdateBindingsTest : public CheckerTest {
protected:
    void SetUp() override
    {
        // The checker pointer is a member of the base class, so the base set-up runs before the
        // binding that takes it.
        CheckerTest::SetUp();
        bindUpdateFunctions(&view, checker);
    }
    // A missing result is recorded as a failure and null is returned in its place, so the test
    // goes on without reading an empty optional.
    json call(const std::string& name, const json& params = json::array())
    {
        const std::optional<json> result = view.result(name, params);
        EXPECT_TRUE(result.has_value()) << name;
        return result.value_or(json());
    }
    qzhost::RecordingWebview view;
};

// Builds the whole object, so one comparison covers all its members: a missing or additional one
// fails just as a wrong value does.
json resultObject(bool checked, const char* url, bool enabled, const char* version, const char* notes, bool show,
                  bool available)
{
    return {{"checked", checked}, {"downloadUrl", url},   {"enabled", enabled},        {"latestVersion", version},
            {"notes", notes},     {"show", show},         {"updateAvailable", available}};
}

} // namespace

TEST(UpdateBindingsSet, BindsTheFourFunctions)
{
    qzhost::RecordingWebview view;
    // No checker is handed over here; only the bound names are examined and none of the functions
    // is called.
    UpdateBindings bindings;
    bindings.Bind(&view);
    EXPECT_EQ(view.boundCount(), 4u);
    for (const char* name : {"getUpdateCheckResult", "setUpdateCheckEnabled", "remindUpdateLater", "skipUpdateVersion"})
        EXPECT_TRUE(view.isBound(name)) << name;
}

TEST(UpdateResultObject, TextsOnlyWithANewerVersionInSortedOrder)
{
    // Version, link and notes are filled in although no update is available, so the empty strings
    // expected below show that the conversion blanks them.
    UpdateCheckSnapshot s{true, true, false, false, "1.0", "https://x", "old"};
    // Comparing text instead of JSON objects also pins the order of the members.
    EXPECT_EQ(webhost::compactJson(snapshotToJson(s)),
              R"({"checked":true,"downloadUrl":"","enabled":true,"latestVersion":"","notes":"","show":false,"updateAvailable":false})");
    // Only the flag and the notes change; the version and link that were held back now appear as
    // they are.
    s.updateAvailable = true;
    s.notes = "caf\xc3\xa9";
    EXPECT_EQ(snapshotToJson(s), resultObject(true, "https://x", true, "1.0", "caf\xc3\xa9", false, true));
}

TEST_F(UpdateBindingsTest, BeforeTheCheckHasFinished)
{
    qztest::sharedServer().pointUpdateCheckAt("stall");
    checker->init(config);
    // The parameters [1, 2] have no influence on the answer.
    EXPECT_EQ(call("getUpdateCheckResult", json::array({1, 2})), resultObject(false, "", true, "", "", false, false));
}

TEST_F(UpdateBindingsTest, EachFunctionAnswersWithTheStateAfterItsRequest)
{
    // An entry fetched now is fresh, so init takes its answer from the file and the first call
    // already sees the finished check.
    writeCache(now(), 200, kNewer);
    checker->init(config);
    const json shown = resultObject(true, "https://example.com/get", true, "1.3", "New", true, true);
    EXPECT_EQ(call("getUpdateCheckResult"), shown);

    // Arguments of the wrong kind change nothing.
    for (const json& args : {json::array({0}), json::array({"false"}), json::array(), json(false), json()})
        EXPECT_EQ(call("setUpdateCheckEnabled", args), shown) << args.dump();
    // A trailing dot, a number, an empty array and a string outside an array are all refused; a
    // skip that got through would turn show to false.
    for (const json& args : {json::array({"1.3."}), json::array({1.3}), json::array(), json("1.3")})
        EXPECT_EQ(call("skipUpdateVersion", args), shown) << args.dump();

    // Switching off clears show but keeps version, link and notes, so switching on again gives the
    // first object back.
    EXPECT_EQ(call("setUpdateCheckEnabled", json::array({false})),
              resultObject(true, "https://example.com/get", false, "1.3", "New", false, true));
    EXPECT_EQ(call("setUpdateCheckEnabled", json::array({true})), shown);

    EXPECT_EQ(call("skipUpdateVersion", json::array({"1.3"})),
              resultObject(true, "https://example.com/get", true, "1.3", "New", false, true));
    EXPECT_EQ(parseSettingsFile(settingsText()).skippedVersion, "1.3");
}

TEST_F(UpdateBindingsTest, RemindLaterHidesThePrompt)
{
    writeCache(now(), 200, kNewer);
    checker->init(config);
    const json later = call("remindUpdateLater", json::array({"ignored"}));
    EXPECT_EQ(later["show"], false);
    EXPECT_EQ(later["updateAvailable"], true);
}

TEST_F(UpdateBindingsTest, AFailedCheckLooksLikeNoNewerVersion)
{
    writeCache(now(), 404, "");
    checker->init(config);
    const json failed = call("getUpdateCheckResult");
    // Init counts only once per checker, so the second case needs a new one. The view stays bound
    // to the earlier checker, which is why the snapshot is converted directly below.
    checker = newChecker();
    writeCache(now(), 200, R"({"version":"1.1"})");
    checker->init(config);
    EXPECT_EQ(snapshotToJson(checker->snapshot()), failed);
    EXPECT_EQ(failed, resultObject(true, "", true, "", "", false, false));
}

TEST_F(UpdateBindingsTest, SwitchingOnStartsTheCheckThatWasOffAtStart)
{
    UpdateSettings off;
    off.checkEnabled = false;
    writeSettings(off);
    // Answered by a fresh cache: checked at once.
    writeCache(now(), 200, kNewer);
    checker->init(config);
    // While checking is off, even a fresh cache is not taken as an answer.
    EXPECT_EQ(call("getUpdateCheckResult")["checked"], false);
    EXPECT_EQ(call("setUpdateCheckEnabled", json::array({true}))["checked"], true);

    // Asking the server: not yet checked while the worker waits.
    qzhost::RecordingWebview other;
    UpdateChecker* asking = newChecker();
    bindUpdateFunctions(&other, asking);
    // Two days is past the one-day limit, so this entry cannot answer and the worker has to turn
    // to the stalling server.
    writeCache(now() - 2 * 86400, 200, kNewer);
    qztest::sharedServer().pointUpdateCheckAt("stall");
    asking->init(config);
    const std::optional<json> answer = other.result("setUpdateCheckEnabled", json::array({true}));
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["checked"], false);
    EXPECT_EQ((*answer)["enabled"], true);
}

TEST_F(UpdateBindingsTest, ANewerVersionWithoutAnAcceptableLink)
{
    // The delimiter j is needed: the body contains a closing parenthesis followed by a quote,
    // which would end a plain raw string.
    writeCache(now(), 200, R"j({"version":"2.0","url":"javascript:alert(1)","notes":"Hi"})j");
    checker->init(config);
    // The refused link comes out empty while the prompt still shows, so show does not promise a
    // link.
    EXPECT_EQ(call("getUpdateCheckResult"), resultObject(true, "", true, "2.0", "Hi", true, true));
}
