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
