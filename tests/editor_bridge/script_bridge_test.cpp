// The script bridge: the page stub, the settle script with its compact JSON, and how page
// messages find their function and are answered or dropped.

#include "recording_webview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using webhost::json;
using qzhost::RecordingWebview;

namespace {

// Binds a function that records its calls and answers with the argument array.
struct Echo {
    // The bound lambda captures this, so an Echo must stay where it was made and must exist for as
    // long as its function can be called. Copying one would leave the binding pointing at the
    // original.
    explicit Echo(RecordingWebview& view, const std::string& name = "echo")
    {
        view.BindFunction(name, [this](webhost::Webview* v, std::int32_t seq, const std::string& n, const json& args) {
            // The arguments are copied, so a test can inspect them after the message they came
            // from is gone.
            calls.push_back({seq, n, args});
            return args;
        });
    }
    struct Call {
        std::int32_t seq;
        std::string name;
        json args;
    };
    std::vector<Call> calls;
};

} // namespace

// ---- page stub ------------------------------------------------------------------------------

TEST(PageStub, IsTheFixedScriptWithTheNameInserted)
{
    // Each entry is an indent width and the text after it. The empty first entry makes the body
    // begin with a line break, right after the line that carries the name.
    const std::vector<std::pair<int, std::string>> lines = {
        {0, ""},
        {5, "var RPC = window._rpc = (window._rpc || {nextSeq: 1});"},
        {5, "window[name] = function() {"},
        {7, "var seq = RPC.nextSeq++;"},
        {7, "var promise = new Promise(function(resolve, reject) {"},
        {9, "RPC[seq] = {"},
        {11, "resolve: resolve,"},
        {11, "reject: reject,"},
        {9, "};"},
        {7, "});"},
        {7, "window.external.invoke(JSON.stringify({"},
        {9, "id: seq,"},
        {9, "method: name,"},
        {9, "params: Array.prototype.slice.call(arguments),"},
        {7, "}));"},
        {7, "return promise;"},
        {5, "}"},
        {3, "})()"},
    };
    std::string body;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            body += "\n";
        body += std::string(size_t(lines[i].first), ' ') + lines[i].second;
    }
    // Checks the expected text itself, so a slip in the table stops the test here and is not
    // mistaken for a wrong stub.
    ASSERT_EQ(body.size(), 481u);

    // The function name occurs only in this line; the rest of the stub reads it through the script
    // variable and is the same for every function.
    const std::string prefix = "(function() { var name = 'getQzMeters';";
    EXPECT_EQ(webhost::functionStub("getQzMeters"), prefix + body);
    // The comparison above would already fail on a carriage return. This check names that cause on
    // its own.
    EXPECT_EQ(webhost::functionStub("getQzMeters").find('\r'), std::string::npos);
}

TEST(PageStub, BindingAddsTheStubForLaterDocumentsOnly)
{
    RecordingWebview view;
    Echo echo(view, "f");
    ASSERT_EQ(view.initScripts.size(), 1u);
    EXPECT_EQ(view.initScripts[0], webhost::functionStub("f"));
    // Nothing is run in the page that is already open, so a function bound late becomes visible
    // there only after the next load.
    EXPECT_TRUE(view.scripts.empty());
}

// ---- compact JSON and the settle script -----------------------------------------------------

TEST(SettleScript, WritesTheResultCompactly)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The result is pasted into a script, so each text must be a valid script expression. JSON has
    // no NaN or infinity, hence null, and 2.0 keeps its decimal. Keys come out in byte order,
    // which puts B before a. Text beyond ASCII stays unescaped, and each of the two invalid bytes
    // is replaced by its own U+FFFD, written EF BF BD.
    const struct {
        json value;
        std::string text;
    } cases[] = {
        {json("Grüße → 東京"), "\"Grüße → 東京\""},
        {json(2.0), "2.0"},
        {json(0.1), "0.1"},
        {json(-3), "-3"},
        {json(nan), "null"},
        {json(inf), "null"},
        {json(-inf), "null"},
        {json{{"b", 1}, {"a", json::array({true, nullptr})}, {"B", "x y"}}, "{\"B\":\"x y\",\"a\":[true,null],\"b\":1}"},
        {json(std::string("ok\xff\xc3")), "\"ok\xef\xbf\xbd\xef\xbf\xbd\""},
        {json("quote \" and \\ and \n"), "\"quote \\\" and \\\\ and \\n\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(webhost::compactJson(c.value), c.text);
        // Status 0 resolves the promise. The delete then drops the page's entry, so settled calls
        // do not pile up in the table.
        EXPECT_EQ(webhost::settleScript(7, 0, c.value),
                  "window._rpc[7].resolve(" + c.text + "); delete window._rpc[7]");
    }
}

TEST(SettleScript, RejectsForAnyOtherStatus)
{
    // A negative number works too, because the page uses it as a property key and not as an array
    // position.
    EXPECT_EQ(webhost::settleScript(-2, 1, json(false)), "window._rpc[-2].reject(false); delete window._rpc[-2]");
    EXPECT_EQ(webhost::settleScript(3, -1, json()), "window._rpc[3].reject(null); delete window._rpc[3]");
}

TEST(SettleScript, AnswerWithInvalidUtf8StillReachesThePage)
{
    RecordingWebview view;
    view.BindFunction("name", [](webhost::Webview*, std::int32_t, const std::string&, const json&) {
        // The byte 80 can only continue a UTF-8 sequence, and nothing starts one here. A strict
        // writer would refuse the whole result and leave the page's promise pending.
        return json{{"title", std::string("Kick \x80 Drum")}};
    });
    const auto settle = view.call("name");
    ASSERT_TRUE(settle);
    EXPECT_EQ(*settle, "window._rpc[1].resolve({\"title\":\"Kick \xef\xbf\xbd Drum\"}); delete window._rpc[1]");
}

// ---- page messages --------------------------------------------------------------------------

TEST(ScriptMessage, ReadsTheSequenceNumber)
{
    // Fractions are cut toward zero and booleans count as 1 and 0. Integers keep their low 32
    // bits: 4294967301 is 2^32 + 5 and gives 5, 2^31 turns into the smallest value, and 2^64 - 1
    // gives -1.
    const struct {
        const char* id;
        std::int32_t seq;
    } cases[] = {
        {"1", 1},
        {"3.9", 3},
        {"-3.9", -3},
        {"true", 1},
        {"false", 0},
        {"4294967301", 5},
        {"-1", -1},
        {"2147483648", std::numeric_limits<std::int32_t>::min()},
        {"18446744073709551615", -1},
        {"1e3", 1000},
    };
    for (const auto& c : cases) {
        // A fresh view and Echo for every row keep the call count at one.
        RecordingWebview view;
        Echo echo(view);
        const auto settle = view.post(std::string("{\"id\":") + c.id + ",\"method\":\"echo\",\"params\":[]}");
        ASSERT_EQ(echo.calls.size(), 1u) << c.id;
        EXPECT_EQ(echo.calls[0].seq, c.seq) << c.id;
        ASSERT_TRUE(settle) << c.id;
        // The answer uses the converted number and not the text that was sent, so an id of 3.9
        // settles entry 3.
        EXPECT_EQ(*settle, webhost::settleScript(c.seq, 0, json::array()));
    }
}

TEST(ScriptMessage, DropsWhatIsNotAWellFormedCall)
{
    // Besides broken JSON, this covers text after the object, ids that are missing or are not
    // numbers, and names that differ only by case or a space. Floating ids outside the 32-bit
    // range, such as -1e10, are dropped, whereas the integer ids in the test above wrap.
    const char* texts[] = {
        "",
        "not json",
        "{\"id\":1,\"method\":\"echo\",\"params\":[]} trailing",
        "{\"id\":1,\"method\":\"echo\",\"params\":[]}//",
        "[1,\"echo\",[]]",
        "\"echo\"",
        "{\"method\":\"echo\",\"params\":[]}",
        "{\"id\":null,\"method\":\"echo\",\"params\":[]}",
        "{\"id\":\"3\",\"method\":\"echo\",\"params\":[]}",
        "{\"id\":[1],\"method\":\"echo\",\"params\":[]}",
        "{\"id\":{},\"method\":\"echo\",\"params\":[]}",
        "{\"id\":1e300,\"method\":\"echo\",\"params\":[]}",
        "{\"id\":-1e10,\"method\":\"echo\",\"params\":[]}",
        "{\"id\":1,\"params\":[]}",
        "{\"id\":1,\"method\":7,\"params\":[]}",
        "{\"id\":1,\"method\":null,\"params\":[]}",
        "{\"id\":1,\"method\":\"Echo\",\"params\":[]}",
        "{\"id\":1,\"method\":\"echo \",\"params\":[]}",
        "{\"id\":1,\"method\":\"missing\",\"params\":[]}",
        "{\"id\":1,\"method\":\"ech\xff\",\"params\":[]}",
    };
    RecordingWebview view;
    Echo echo(view);
    for (const char* text : texts) {
        // A dropped message sends no script of either kind: the page's promise is not even
        // rejected.
        EXPECT_FALSE(view.post(text)) << text;
        EXPECT_TRUE(view.scripts.empty()) << text;
    }
    EXPECT_TRUE(echo.calls.empty());
    // The bridge is unharmed: the next good call is answered.
    EXPECT_TRUE(view.post("{\"id\":9,\"method\":\"echo\",\"params\":[1]}"));
    ASSERT_EQ(echo.calls.size(), 1u);
    EXPECT_TRUE(view.isBound("echo"));
}

TEST(ScriptMessage, PassesTheArgumentsUnchanged)
{
    RecordingWebview view;
    Echo echo(view);
    view.post("{\"id\":1,\"method\":\"echo\",\"params\":[]}");
    // Missing params do not make the call malformed. The function still runs and receives null, so
    // it has to check for that itself.
    view.post("{\"id\":2,\"method\":\"echo\"}");
    view.post("{\"id\":3,\"method\":\"echo\",\"params\":[1,\"x\",{\"k\":2.5}]}");
    // The bridge does not insist on an array either; whatever value the page sent is passed on.
    view.post("{\"id\":4,\"method\":\"echo\",\"params\":\"odd\"}");
    ASSERT_EQ(echo.calls.size(), 4u);
    EXPECT_EQ(echo.calls[0].args, json::array());
    EXPECT_TRUE(echo.calls[1].args.is_null());
    EXPECT_EQ(echo.calls[2].args, json::parse("[1,\"x\",{\"k\":2.5}]"));
    EXPECT_EQ(echo.calls[3].args, json("odd"));
    EXPECT_EQ(echo.calls[2].name, "echo");
}

TEST(ScriptMessage, CallsAnsweredInAnyOrderSettleTheirOwnEntry)
{
    RecordingWebview view;
    Echo echo(view);
    // The higher number is posted first, so an answer matched by arrival order instead of by
    // number would settle the wrong entry.
    const auto second = view.post("{\"id\":6,\"method\":\"echo\",\"params\":[\"b\"]}");
    const auto first = view.post("{\"id\":5,\"method\":\"echo\",\"params\":[\"a\"]}");
    EXPECT_EQ(*first, "window._rpc[5].resolve([\"a\"]); delete window._rpc[5]");
    EXPECT_EQ(*second, "window._rpc[6].resolve([\"b\"]); delete window._rpc[6]");
}

TEST(ScriptMessage, AFunctionThatFailsOnItsArgumentsIsNotAnswered)
{
    RecordingWebview view;
    int calls = 0;
    view.BindFunction("strict", [&](webhost::Webview*, std::int32_t, const std::string&, const json& args) {
        ++calls;
        // This throws for each of the three bad calls below: an empty array has no element 0, text
        // is not a number, and null cannot be indexed. The exception must stay inside the bridge.
        return json(args.at(0).get<double>() * 2);
    });
    EXPECT_FALSE(view.call("strict", json::array()));
    EXPECT_FALSE(view.call("strict", json::array({"text"})));
    EXPECT_FALSE(view.call("strict", json()));
    EXPECT_EQ(view.result("strict", json::array({1.5})), json(3.0));
    // The three failing calls were counted before they threw, and the function was still bound for
    // the fourth.
    EXPECT_EQ(calls, 4);
}

TEST(ScriptMessage, AnEmptyStoredFunctionIsNotAnswered)
{
    RecordingWebview view;
    // Binding accepts a function object with no target; only the call goes without an answer.
    view.BindFunction("empty", webhost::ScriptFunction());
    EXPECT_FALSE(view.call("empty"));
}

// ---- binding and unbinding ------------------------------------------------------------------

TEST(Binding, ALaterBindingOfTheSameNameWins)
{
    RecordingWebview view;
    view.BindFunction("f", [](webhost::Webview*, std::int32_t, const std::string&, const json&) { return json(1); });
    view.BindFunction("f", [](webhost::Webview*, std::int32_t, const std::string&, const json&) { return json(2); });
    // The stub is added again for the second binding, although the table of functions still holds
    // a single entry for the name.
    EXPECT_EQ(view.initScripts.size(), 2u);
    EXPECT_EQ(view.initScripts[1], webhost::functionStub("f"));
    EXPECT_EQ(view.result("f"), json(2));
    EXPECT_EQ(view.boundCount(), 1u);
}

TEST(Binding, AFunctionMayReplaceItsOwnBindingWhileItRuns)
{
    RecordingWebview view;
    // The shared pointer makes the lifetime matter: if replacing the binding destroyed the running
    // function, its last owner would go and the read after it would touch freed memory.
    auto token = std::make_shared<std::string>("first");
    view.BindFunction("self", [token](webhost::Webview* v, std::int32_t, const std::string& name, const json&) {
        v->BindFunction(name, [](webhost::Webview*, std::int32_t, const std::string&, const json&) {
            return json("second");
        });
        // Still reads what it captured after its stored copy was replaced.
        return json(*token);
    });
    // Drops the test's own reference, which leaves the stored function as the only owner of the
    // string.
    token.reset();
    EXPECT_EQ(view.result("self"), json("first"));
    EXPECT_EQ(view.result("self"), json("second"));
}

TEST(Binding, TheStoredFunctionIsCalledSoWhatItKeepsBetweenCallsStays)
{
    RecordingWebview view;
    // The counter lives inside the function object. A bridge that ran a copy for each call would
    // answer 1 every time.
    view.BindFunction("count", [calls = 0](webhost::Webview*, std::int32_t, const std::string&,
                                           const json& args) mutable {
        ++calls;
        if (!args.is_array())
            throw std::invalid_argument("no arguments");
        return json(calls);
    });
    EXPECT_EQ(view.result("count"), json(1));
    EXPECT_EQ(view.result("count"), json(2));
    EXPECT_FALSE(view.call("count", json()));
    // The failed call had already raised the counter to 3 before it threw, and that change is kept
    // too.
    EXPECT_EQ(view.result("count"), json(4));

    // A call of the same name made while it runs reaches the same function.
    view.BindFunction("outer", [calls = 0](webhost::Webview* v, std::int32_t, const std::string&,
                                           const json& args) mutable {
        ++calls;
        // Only the call with no arguments posts another message, so the nesting stops after one
        // level.
        if (args.empty())
            v->HandleScriptMessage("{\"id\":8,\"method\":\"outer\",\"params\":[1]}");
        return json(calls);
    });
    view.scripts.clear();
    view.HandleScriptMessage("{\"id\":7,\"method\":\"outer\",\"params\":[]}");
    // The inner call finishes first, so entry 8 is settled before entry 7. The outer call raised
    // the counter to 1 and the inner one to 2; the outer reads it only after that, so both answer
    // 2.
    EXPECT_EQ(view.scripts, (std::vector<std::string>{webhost::settleScript(8, 0, json(2)),
                                                      webhost::settleScript(7, 0, json(2))}));
    EXPECT_EQ(view.result("outer", {1}), json(3));

    // One that unbinds itself while it runs finishes its call and stays unbound.
    view.BindFunction("once", [text = std::string("last")](webhost::Webview* v, std::int32_t,
                                                           const std::string& name, const json&) {
        // The captured text is still needed on the next line, so unbinding must not destroy the
        // function while it runs.
        v->UnbindFunction(name);
        return json(text);
    });
    EXPECT_EQ(view.result("once"), json("last"));
    // Ending the call must not put the function back into the table.
    EXPECT_FALSE(view.isBound("once"));
}

TEST(Binding, UnbindRemovesTheFunctionNowAndFromLaterDocuments)
{
    RecordingWebview view;
    Echo echo(view, "gone");
    Echo kept(view, "kept");
    view.UnbindFunction("gone");
    // The two stubs stay in the list and the delete is added behind them, so a later document
    // defines the function and then removes it again.
    ASSERT_EQ(view.initScripts.size(), 3u);
    EXPECT_EQ(view.initScripts[2], "delete window['gone'];");
    // Unlike binding, unbinding also acts on the page that is open now.
    ASSERT_EQ(view.scripts.size(), 1u);
    EXPECT_EQ(view.scripts[0], "delete window['gone'];");
    EXPECT_FALSE(view.call("gone"));
    EXPECT_TRUE(view.call("kept"));

    // A name that is not bound: nothing happens.
    const auto scripts = view.scripts.size();
    // Neither a second unbind nor a name that was never bound may add another delete script, so
    // both lists keep their length.
    view.UnbindFunction("gone");
    view.UnbindFunction("never");
    EXPECT_EQ(view.initScripts.size(), 3u);
    EXPECT_EQ(view.scripts.size(), scripts);
    EXPECT_TRUE(view.isBound("kept"));
}
