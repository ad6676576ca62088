#pragma once
// Pages in the real browser for end-to-end tests (Linux; include it from test files named *_posix.cpp).
//
//   qztest::TemporaryProfile profile;          // HOME and the cache in a fresh folder
//   qztest::RealBrowser browser([](webhost::Webview* view) {
//       view->BindFunction("answer", ...);     // before the first page, as the editor does
//   });
//   ASSERT_TRUE(browser.open(qztest::writePage(profile.path() / "page", "index.html", html)));
//   EXPECT_EQ(browser.evalAsync("answer(1)"), json(...));
//
// The product page: browser.open(qztest::productPageUrl()) with the binding sets bound in onReady.
//
// The browser runs on the test host's run loop, offered through a plug-in frame as a Linux host
// does; every wait pumps that loop and gives up after its timeout (generous: a loaded machine
// starts Chromium slowly, and only a failing test waits that long).

#include "editor/webview/chromium_process_posix.h"
#include "editor/webview/file_url.h"
#include "editor/webview/webview.h"

#include "main_loop.h"
#include "plug_frame.h"
#include "temporary_profile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace qztest {

using json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A fresh profile for one test (qzhost::TemporaryProfile) with the browser's cache inside it
// (XDG_CACHE_HOME) and the update check switched off; all restored afterwards.
class TemporaryProfile {
public:
    TemporaryProfile() : cache(qzhost::readEnvironment("XDG_CACHE_HOME"))
    {
        qzhost::writeEnvironment("XDG_CACHE_HOME", (path() / ".cache").string());
        fs::create_directories(path() / "Documents" / "VarnossQZ");
        std::ofstream(path() / "Documents" / "VarnossQZ" / "update-settings.txt")
            << "varnossqz-update-settings 1\ncheck=0\nskip=\nremind_until=0\n";
    }
    ~TemporaryProfile() { qzhost::writeEnvironment("XDG_CACHE_HOME", cache); }
    TemporaryProfile(const TemporaryProfile&) = delete;
    TemporaryProfile& operator=(const TemporaryProfile&) = delete;

    const fs::path& path() const { return profile.folder(); }

private:
    qzhost::TemporaryProfile profile;
    std::optional<std::string> cache;
};

// Writes a page file (making its folder) and returns its file URL.
inline std::string writePage(const fs::path& folder, const std::string& name, const std::string& html)
{
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << html;
    return webhost::fileUrl((folder / name).string());
}

// The file URL of the product page in the source tree (resources/index.html, found through
// QZ_SOURCE_DIR as ctest sets it); empty when QZ_SOURCE_DIR is not set.
inline std::string productPageUrl()
{
    const std::optional<std::string> source = qzhost::readEnvironment("QZ_SOURCE_DIR");
    if (!source || source->empty())
        return {};
    return webhost::fileUrl((fs::path(*source) / "resources" / "index.html").string());
}

// Runs the host's main loop for a while.
inline void pumpFor(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    do {
        qzhost::pumpPlatform();
        std::this_thread::sleep_for(1ms);
    } while (std::chrono::steady_clock::now() < end);
}

// Pumps until done() or the time is up; done()'s last answer.
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return done();
        qzhost::pumpPlatform();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// True when the browser can be found; a test without one fails with "chromium not found".
inline bool chromiumAvailable()
{
    if (!webhost::findChromium().empty())
        return true;
    ADD_FAILURE() << "chromium not found (install Debian's chromium or set QZ_CHROMIUM)";
    return false;
}

// One browser with one page; onReady runs once the browser is ready, before the first page.
class RealBrowser {
public:
    explicit RealBrowser(std::function<void(webhost::Webview*)> onReady = {}) : onReady(std::move(onReady))
    {
        frame = Steinberg::owned(new qzhost::PlugFrame);
        if (!chromiumAvailable())
            return;
        webview = webhost::CreateWebview(nullptr, false, [this](webhost::Webview* view) {
            if (this->onReady)
                this->onReady(view);
            ready = true;
        }, frame.get());
        if (!webview)
            ADD_FAILURE() << "the browser did not start";
    }
    ~RealBrowser() { close(); }
    RealBrowser(const RealBrowser&) = delete;
    RealBrowser& operator=(const RealBrowser&) = delete;

    webhost::Webview* view() const { return webview.get(); }
    bool isReady() const { return ready; }

    bool waitReady(std::chrono::milliseconds timeout = 60s)
    {
        return webview && pumpUntil([this] { return ready; }, timeout);
    }

    // Opens url (as the editor does, after the browser is ready) and waits until it has loaded.
    bool open(const std::string& url, std::chrono::milliseconds timeout = 60s)
    {
        if (!waitReady(timeout))
            return false;
        webview->Navigate(url);
        const std::string check = "document.readyState === 'complete' && location.href === " + json(url).dump();
        return waitFor(check, timeout);
    }

    // The value of script (EvalJS); nothing when it threw or no answer came in time.
    std::optional<json> eval(const std::string& script, std::chrono::milliseconds timeout = 30s)
    {
        if (!webview)
            return std::nullopt;
        auto answer = std::make_shared<std::optional<json>>();
        webview->EvalJS(script, [answer](const json& value) { *answer = value; });
        pumpUntil([&] { return answer->has_value(); }, timeout);
        return *answer;
    }

    // Polls condition (a script) until it is true.
    bool waitFor(const std::string& condition, std::chrono::milliseconds timeout = 30s)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            // A script sent while a document is replaced may never be answered: ask again.
            const std::optional<json> value = eval("!!(" + condition + ")", 2s);
            if (value && *value == json(true))
                return true;
            pumpFor(10ms);
        }
        return false;
    }

    // The settled value of expression (a promise or a plain value); {"error": text} when it
    // rejected, nothing when it has not settled in time.
    std::optional<json> evalAsync(const std::string& expression, std::chrono::milliseconds timeout = 30s)
    {
        const std::string slot = "window.__qzTest" + std::to_string(++asyncCount);
        if (!eval(slot + " = {done: false}; Promise.resolve(" + expression + ").then("
                  "v => { " + slot + " = {done: true, value: v === undefined ? null : v}; },"
                  "e => { " + slot + " = {done: true, error: String(e)}; }); true"))
            return std::nullopt;
        if (!waitFor(slot + ".done", timeout))
            return std::nullopt;
        const std::optional<json> settled = eval(slot);
        if (!settled || !settled->is_object())
            return std::nullopt;
        if (settled->contains("error"))
            return json{{"error", (*settled)["error"]}};
        return (*settled)["value"];
    }

    // Terminate, as the editor does when the host removes it, then the browser object.
    void close()
    {
        if (webview) {
            webview->Terminate();
            webview.reset();
        }
    }

private:
    std::function<void(webhost::Webview*)> onReady;
    Steinberg::IPtr<qzhost::PlugFrame> frame;
    std::unique_ptr<webhost::Webview> webview;
    bool ready = false;
    int asyncCount = 0;
};

} // namespace qztest
