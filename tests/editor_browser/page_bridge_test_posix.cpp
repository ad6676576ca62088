// The script bridge in the real browser: calls answered by the host, the echo of every posted
// text, and calls that must not reach the host.

#include "real_browser.h"

#include <gtest/gtest.h>

namespace {

using qztest::json;
using namespace std::chrono_literals;

// A bound function that adds its two arguments and counts its calls.
struct Adder {
    int calls = 0;
    void bind(webhost::Webview* view)
    {
        view->BindFunction("addNumbers", [this](webhost::Webview*, std::int32_t, const std::string&, const json& args) {
            ++calls;
            return json(args.at(0).get<double>() + args.at(1).get<double>());
        });
    }
};

TEST(PageBridge, PageCallResolvesWithTheHostAnswerAndTheTextComesBack)
{
    qztest::TemporaryProfile profile;
    Adder adder;
    qztest::RealBrowser browser([&](webhost::Webview* view) { adder.bind(view); });
    const std::string page = qztest::writePage(profile.path() / "Resources", "index.html",
        "<html><body><script>"
        "window.echoes = [];"
        "window.chrome.webview.addEventListener('message', e => echoes.push(e.data));"
        "</script></body></html>");
    ASSERT_TRUE(browser.open(page));

    EXPECT_EQ(browser.evalAsync("addNumbers(2, 3.5)"), json(5.5));
    EXPECT_EQ(adder.calls, 1);
    ASSERT_TRUE(browser.waitFor("echoes.length === 1"));
    const json echoed = json::parse(browser.eval("echoes[0]")->get<std::string>());
    EXPECT_EQ(echoed, (json{{"id", 1}, {"method", "addNumbers"}, {"params", {2, 3.5}}}));
}

} // namespace

namespace {

// Pages that try to reach the host from somewhere it did not open. Each forged call names a bound
// function; none may run, while the page's own call right after is answered.
struct ForgedSource {
    const char* name;
    const char* body;
};

const char* const kForgedCall = "JSON.stringify({id: 1, method: 'probe', params: []})";

class ForgedCalls : public testing::TestWithParam<ForgedSource> {};

TEST_P(ForgedCalls, GetNoAnswer)
{
    qztest::TemporaryProfile profile;
    int probes = 0;
    qztest::RealBrowser browser([&](webhost::Webview* view) {
        view->BindFunction("probe", [&](webhost::Webview*, std::int32_t, const std::string&, const json&) {
            ++probes;
            return json(true);
        });
    });
    std::string body = GetParam().body;
    for (std::size_t at; (at = body.find("FORGED")) != std::string::npos;)
        body.replace(at, 6, kForgedCall);
    const std::string page = qztest::writePage(profile.path() / "Resources", "index.html",
        "<html><body><script>window.forged = false;"
        "window.addEventListener('message', e => { if (e.data === 'forged') window.forged = true; });"
        "</script>" + body + "</body></html>");
    ASSERT_TRUE(browser.open(page));
    ASSERT_TRUE(browser.waitFor("window.forged"));

    EXPECT_EQ(browser.evalAsync("probe()"), json(true)); // the page's own call
    qztest::pumpFor(200ms);
    EXPECT_EQ(probes, 1);
}

INSTANTIATE_TEST_SUITE_P(
    PageBridge, ForgedCalls,
    testing::Values(
        ForgedSource{"SameOriginFrame",
                     "<iframe srcdoc=\"<script>window.chrome.webview.postMessage(FORGED);"
                     "parent.postMessage('forged', '*');</script>\"></iframe>"},
        ForgedSource{"OpaqueOriginFrame",
                     "<iframe sandbox=\"allow-scripts\" srcdoc=\"<script>try { window.chrome.webview.postMessage(FORGED); }"
                     "catch (e) {} parent.postMessage('forged', '*');</script>\"></iframe>"},
        ForgedSource{"ExternalInvokeInFrame",
                     "<iframe srcdoc=\"<script>window.external.invoke(FORGED);"
                     "parent.postMessage('forged', '*');</script>\"></iframe>"},
        ForgedSource{"PostedObjectInsteadOfText",
                     "<script>window.chrome.webview.postMessage({id: 1, method: 'probe', params: []});"
                     "window.postMessage('forged', '*');</script>"}),
    [](const testing::TestParamInfo<ForgedSource>& info) { return info.param.name; });

TEST(PageBridge, DocumentTheHostDidNotOpenGetsNoAnswer)
{
    qztest::TemporaryProfile profile;
    int probes = 0;
    qztest::RealBrowser browser([&](webhost::Webview* view) {
        view->BindFunction("probe", [&](webhost::Webview*, std::int32_t, const std::string&, const json&) {
            ++probes;
            return json(true);
        });
    });
    const std::string page = qztest::writePage(profile.path() / "Resources", "index.html", "<html></html>");
    ASSERT_TRUE(browser.open(page));
    // about:blank loads without a request, so nothing stops it; its calls must still not count.
    browser.eval("location.href = 'about:blank'");
    ASSERT_TRUE(browser.waitFor("location.href === 'about:blank' && typeof probe === 'function'"));
    browser.eval("probe()");
    qztest::pumpFor(500ms);
    EXPECT_EQ(probes, 0);

    ASSERT_TRUE(browser.open(page));
    EXPECT_EQ(browser.evalAsync("probe()"), json(true));
}

// Navigation away from the page's folder is cancelled and the page stays as it was; a page of
// the same folder loads.
struct NavigationCase {
    const char* name;
    const char* target; // relative to the test's folder, or a full URL
    bool loads;
};

class Navigation : public testing::TestWithParam<NavigationCase> {};

TEST_P(Navigation, StaysBelowThePageFolder)
{
    qztest::TemporaryProfile profile;
    qztest::RealBrowser browser;
    const std::string page = qztest::writePage(profile.path() / "Resources", "index.html", "<html></html>");
    const std::string sibling = qztest::writePage(profile.path() / "Resources", "second.html", "<html></html>");
    const std::string outside = qztest::writePage(profile.path() / "Elsewhere", "index.html", "<html></html>");
    const std::string lookalike = qztest::writePage(profile.path() / "ResourcesX", "index.html", "<html></html>");
    ASSERT_TRUE(browser.open(page));
    browser.eval("window.marker = 42");

    std::string target = GetParam().target;
    if (target == "sibling") target = sibling;
    if (target == "outside") target = outside;
    if (target == "lookalike") target = lookalike;
    browser.eval("location.href = " + json(target).dump());
    if (GetParam().loads) {
        EXPECT_TRUE(browser.waitFor("location.href === " + json(target).dump() + " && document.readyState === 'complete'"));
    } else {
        qztest::pumpFor(700ms);
        EXPECT_EQ(browser.eval("location.href + ' ' + window.marker"), json(page + " 42"));
    }
}

INSTANTIATE_TEST_SUITE_P(PageBridge, Navigation,
                         testing::Values(NavigationCase{"PageOfTheSameFolder", "sibling", true},
                                         NavigationCase{"AnotherFolder", "outside", false},
                                         NavigationCase{"FolderWithTheSamePrefix", "lookalike", false},
                                         NavigationCase{"WebAddress", "http://127.0.0.1:9/index.html", false}),
                         [](const testing::TestParamInfo<NavigationCase>& info) { return info.param.name; });

// The page may read the clipboard.
TEST(PageBridge, ClipboardReadIsGranted)
{
    qztest::TemporaryProfile profile;
    qztest::RealBrowser browser;
    ASSERT_TRUE(browser.open(qztest::writePage(profile.path() / "Resources", "index.html", "<html></html>")));
    EXPECT_EQ(browser.evalAsync("navigator.permissions.query({name: 'clipboard-read'}).then(s => s.state)"),
              json("granted"));
}

// The view's size is in pixels; the page lays out in CSS pixels at the content scale.
TEST(PageBridge, ViewSizeAndContentScaleReachThePage)
{
    qztest::TemporaryProfile profile;
    qztest::RealBrowser browser;
    ASSERT_TRUE(browser.open(qztest::writePage(profile.path() / "Resources", "index.html", "<html></html>")));
    browser.view()->SetViewSize(600, 300, webhost::SizeHint::Fixed);
    browser.view()->SetContentScale(1.5);
    EXPECT_TRUE(browser.waitFor("innerWidth === 400 && innerHeight === 200 && devicePixelRatio === 1.5"))
        << browser.eval("[innerWidth, innerHeight, devicePixelRatio]")->dump();
    browser.view()->SetContentScale(0); // ignored
    browser.view()->SetViewSize(10, 10, webhost::SizeHint::Max); // a limit, not a size
    qztest::pumpFor(100ms);
    EXPECT_EQ(browser.eval("[innerWidth, innerHeight, devicePixelRatio]"), json({400, 200, 1.5}));
}

// What EvalJS hands its callback: the script's value as JSON; nothing when the script throws.
TEST(PageBridge, ScriptResultsArriveAsJson)
{
    qztest::TemporaryProfile profile;
    qztest::RealBrowser browser;
    ASSERT_TRUE(browser.open(qztest::writePage(profile.path() / "Resources", "index.html", "<html></html>")));
    const std::pair<const char*, std::optional<json>> cases[] = {
        {"1 + 1", json(2)},
        {"'d\\u00e9j\\u00e0'", json("d\xc3\xa9j\xc3\xa0")},
        {"({b: 1, a: [true, null]})", json{{"a", {true, nullptr}}, {"b", 1}}},
        {"undefined", json(nullptr)},
        {"NaN", json(nullptr)},
        {"throw new Error('no')", std::nullopt},
    };
    for (const auto& [script, expected] : cases)
        EXPECT_EQ(browser.eval(script, expected ? 5s : 1s), expected) << script;
}

} // namespace
