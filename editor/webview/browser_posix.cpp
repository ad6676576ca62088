// The Linux browser: the page runs in Chromium, driven over the DevTools protocol on a private
// pipe (no debugging port). Everything happens on the host's UI thread, from its run loop: the
// pipe is an event source of the loop and a loop timer writes what the pipe could not take.
//
// The page sees the same objects as under WebView2: window.chrome.webview.postMessage and its
// "message" event. Underneath, a DevTools binding carries the posted text; only the default world
// of the page's main frame, showing a document below the page root, is listened to.

#include "editor/webview/webview.h"

#include "editor/webview/browser_input_posix.h"
#include "editor/webview/chromium_process_posix.h"
#include "editor/webview/devtools_message_buffer.h"
#include "editor/webview/page_address.h"

#include "sdk/vst3/fobject.h"
#include "sdk/vst3/irunloop.h"
#include "sdk/vst3/timer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/file.h>
#include <unistd.h>

namespace webhost {

namespace {

namespace fs = std::filesystem;
using namespace Steinberg;

// The same name is spelled out inside kMessageShim's script text, so both must change together.
constexpr const char* kBindingName = "__qzHostPost";
// How often onTimer retries output that the pipe did not take at once.
constexpr Linux::TimerInterval kFlushIntervalMs = 20;

// Installed before anything else in every document: the WebView2 message objects on top of the
// binding, which the page itself then cannot reach.
constexpr const char* kMessageShim = R"JS((function () {
  var post = window.__qzHostPost;
  try { delete window.__qzHostPost; } catch (e) {}
  if (typeof post !== 'function') return;
  var events = new EventTarget();
  var webview = {
    postMessage: function (message) {
      var text = JSON.stringify(message);
      if (text !== undefined) post(text);
    },
    addEventListener: function (type, listener, options) { events.addEventListener(type, listener, options); },
    removeEventListener: function (type, listener, options) { events.removeEventListener(type, listener, options); },
  };
  if (!window.chrome) window.chrome = {};
  Object.defineProperty(window.chrome, 'webview', { value: webview });
  Object.defineProperty(window, '__qzHostDeliver', {
    value: function (text) { events.dispatchEvent(new MessageEvent('message', { data: text })); },
  });
})();)JS";

// Files dropped on the editor open nothing.
constexpr const char* kDropGuard = R"JS((function () {
  window.addEventListener('dragover', function (e) {
    if (e.defaultPrevented) return;
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = 'none';
  });
  window.addEventListener('drop', function (e) { e.preventDefault(); });
})();)JS";

// Lets a page call window.external.invoke(s). The arrow function looks up the webview object only
// when called, and what it posts takes the same path as postMessage.
constexpr const char* kExternalInvoke = "window.external={invoke:s=>window.chrome.webview.postMessage(s)}";

// Only the exact text "1" switches a flag on; "true" or "yes" leave it off.
bool environmentFlag(const char* name)
{
    const char* value = std::getenv(name);
    return value && std::string(value) == "1";
}

// An unset variable and an empty one both read as empty text.
std::string environmentText(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The file of the module this code is part of (the plug-in, or a test program linking it).
std::string modulePath()
{
    // Looking up this function's own address finds the library it was loaded from, even when the
    // host's executable is a different file.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&modulePath), &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return {};
    std::error_code error;
    const fs::path path = fs::canonical(info.dli_fname, error);
    return error ? std::string() : path.string();
}

// Null when object is not a JSON object or lacks the key. The pointer refers into object, so it
// must not outlive it.
const json* member(const json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A missing member and one of another type both read as empty text, so callers test for empty
// only.
std::string textMember(const json& object, const char* key)
{
    const json* value = member(object, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Gathers 6 bits per character and emits a byte whenever 8 are there. "TWFu" has the values 19,
// 22, 5, 46: after two characters 12 bits are held, the top 8 give 77 ('M') and 4 remain; the next
// two give 'a' and 'n' with nothing left. A character outside the alphabet, a line break included,
// ends it with false, and out then keeps the bytes decoded so far.
bool decodeBase64(const std::string& text, std::string& out)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=')
            break;
        const int v = value(c);
        if (v < 0)
            return false;
        // Old bits shift out at the top of the unsigned value; at most 12 pending bits are ever
        // needed.
        buffer = (buffer << 6) | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((buffer >> bits) & 0xff);
        }
    }
    return true;
}

// The browser data folder: one per module file under the user's cache, shared by the module's
// editors one at a time (Chromium runs one browser per folder); a second editor open at the same
// time, or a user without a cache folder, gets a temporary folder that goes with the browser.
class BrowserDataFolder {
public:
    BrowserDataFolder() = default;
    // A copy would remove the same folder and close the same descriptor a second time.
    BrowserDataFolder(const BrowserDataFolder&) = delete;
    BrowserDataFolder& operator=(const BrowserDataFolder&) = delete;
    ~BrowserDataFolder() { release(); }

    bool acquire()
    {
        if (acquireShared())
            return true;
        const std::string base = environmentText("TMPDIR").empty() ? "/tmp" : environmentText("TMPDIR");
        std::string pattern = base + "/webhost-XXXXXX";
        // mkdtemp replaces the X characters in place, so pattern then holds the name of the folder
        // it created.
        if (!::mkdtemp(pattern.data()))
            return false;
        path = pattern;
        temporary = true;
        return true;
    }

    void release()
    {
        // Only a temporary folder is deleted; the shared one stays for the next editor. The
        // browser must have stopped before this runs.
        if (temporary && !path.empty()) {
            std::error_code error;
            fs::remove_all(path, error);
        }
        if (lockFd >= 0)
            ::close(lockFd); // releases the lock
        // Resetting the fields makes a second release do nothing, which happens when shutDown is
        // followed by the destructor.
        lockFd = -1;
        path.clear();
        temporary = false;
    }

    const std::string& folder() const { return path; }

private:
    bool acquireShared()
    {
        std::string cache = environmentText("XDG_CACHE_HOME");
        // A relative XDG_CACHE_HOME is ignored, as the XDG base directory rules demand, and
        // ~/.cache is used instead.
        if (cache.empty() || cache[0] != '/') {
            const std::string home = environmentText("HOME");
            if (home.empty())
                return false;
            cache = home + "/.cache";
        }
        const std::string module = modulePath();
        if (module.empty())
            return false;
        const fs::path folder = fs::path(cache) / browserDataFolderName(module);
        std::error_code error;
        fs::create_directories(folder, error);
        if (error)
            return false;
        const std::string lockPath = (folder / "webhost.lock").string();
        // O_CLOEXEC keeps the descriptor out of the started browser. A flock lock belongs to the
        // open file, so an inherited copy would hold it after release has closed this one.
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        // Without LOCK_NB a second editor would block the UI thread until the first one closed;
        // instead it fails here and acquire goes on to a temporary folder.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        lockFd = fd;
        path = folder.string();
        return true;
    }

    std::string path;
    bool temporary = false;
    int lockFd = -1;
};

class ChromiumBrowser;

// What the host's run loop holds: kept apart from the browser, so a loop that still calls it
// after the browser is gone reaches nothing.
class LoopHandler final : public FObject, public Linux::IEventHandler, public Linux::ITimerHandler {
public:
    explicit LoopHandler(ChromiumBrowser* owner) : owner(owner) {}

    void PLUGIN_API onFDIsSet(Linux::FileDescriptor fd) override;
    void PLUGIN_API onTimer() override;

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        // Both loop interfaces are answered here; all others are left to FObject.
        if (obj && iid &&
            (answerInterface<Linux::IEventHandler>(this, iid, obj) || answerInterface<Linux::ITimerHandler>(this, iid, obj)))
            return kResultOk;
        return FObject::queryInterface(iid, obj);
    }
    // Both interfaces declare addRef and release, so these overrides lead either path to the one
    // count in FObject.
    uint32 PLUGIN_API addRef() override { return FObject::addRef(); }
    uint32 PLUGIN_API release() override { return FObject::release(); }

    // Not owning. shutDown sets it to null, and both callbacks check it before use.
    ChromiumBrowser* owner;
};

// One editor page in one Chromium process. start launches it and asks for its targets; the first
// page target is attached, configurePage sets it up, and becomeReady hands the browser to the
// host. Commands go out through send, which files a reply handler under the command's id. Input
// comes through onReadable to handleMessage, which runs that handler or passes an event to
// handleEvent. An empty sessionId means there is no page to talk to, and once stopped is set the
// object stays unusable.
class ChromiumBrowser final : public Webview {
public:
    // Headless mode is chosen by the flag, or when neither an X11 nor a Wayland display is named
    // in the environment.
    ChromiumBrowser(IPtr<Linux::IRunLoop> loop, bool debug, ReadyCallback ready)
        : loop(std::move(loop)), debug(debug), readyCallback(std::move(ready)),
          headless(environmentFlag("QZ_EDITOR_HEADLESS") ||
                   (environmentText("DISPLAY").empty() && environmentText("WAYLAND_DISPLAY").empty())),
          handler(owned(new LoopHandler(this))), life(std::make_shared<bool>(true))
    {
    }

    ~ChromiumBrowser() override { shutDown(); }

    // After false the object is of no further use; its destructor gives back what was acquired up
    // to then.
    bool start()
    {
        const std::string executable = findChromium();
        if (executable.empty() || !dataFolder.acquire())
            return false;
        std::vector<std::string> args{
            "--remote-debugging-pipe",
            "--user-data-dir=" + dataFolder.folder(),
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-gpu",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--disable-quic",
            "--disable-extensions",
            "--password-store=basic",
            "--mute-audio",
        };
        // Chromium refuses to run as root while its sandbox is on.
        if (::geteuid() == 0)
            args.push_back("--no-sandbox");
        if (headless) {
            args.push_back("--headless=new");
            args.push_back("about:blank");
        } else {
            if (debug)
                args.push_back("--auto-open-devtools-for-tabs");
            // App mode opens a window without tabs or an address bar.
            args.push_back("--app=about:blank");
        }
        if (!process.start(executable, args))
            return false;
        eventRegistered = loop->registerEventHandler(handler.get(), process.fd()) == kResultTrue;
        timerRegistered = loop->registerTimer(handler.get(), kFlushIntervalMs) == kResultTrue;
        // Without the event source no message would ever arrive, so that is fatal. A missing timer
        // is tolerated, as it only retries queued output.
        if (!eventRegistered) {
            shutDown();
            return false;
        }
        // Chromium also reports targets that already exist, so the page opened at launch is found
        // however early it came up. Its targetCreated event drives everything that follows.
        send("Target.setDiscoverTargets", {{"discover", true}}, {}, nullptr);
        return true;
    }

    // Webview

    void SetTitle(const std::string& text) override { title = text; }

    void SetViewSize(std::int32_t width, std::int32_t height, SizeHint hint) override
    {
        if (hint == SizeHint::Min || hint == SizeHint::Max || width <= 0 || height <= 0)
            return; // Chromium has no size limits to set
        // The size is kept even before a page is attached; configurePage then applies it.
        viewWidth = width;
        viewHeight = height;
        applyMetrics();
    }

    std::string GetContentRoot() override
    {
        const std::string module = modulePath();
        if (module.empty())
            return {};
        // A module at X.vst3/Contents/x86_64-linux/X.so gives X.vst3/Contents/Resources/. The path
        // always ends in a slash, so a file name can be appended directly.
        fs::path root = (fs::path(module).parent_path() / ".." / "Resources").lexically_normal();
        std::error_code error;
        const fs::path resolved = fs::weakly_canonical(root, error);
        if (!error)
            root = resolved;
        std::string text = root.string();
        if (text.empty() || text.back() != '/')
            text += '/';
        return text;
    }

    // Does nothing before the page is attached, so the first call belongs in the ready callback or
    // later.
    void Navigate(const std::string& url) override
    {
        if (sessionId.empty())
            return;
        const std::string address = pageUrlFrom(url);
        // Must be set before the navigation is sent: requestPaused compares the document's address
        // with it and would turn the page away under an old root.
        pageRoot = pageRootOf(address);
        const std::string origin = originOf(pageRoot);
        if (!origin.empty())
            send("Browser.grantPermissions",
                 {{"origin", origin}, {"permissions", json::array({"clipboardReadWrite"})}}, {}, nullptr);
        send("Page.navigate", {{"url", address}}, sessionId, nullptr);
    }

    // callback gets the script's value, or JSON null when the result carries none, as for
    // undefined. It is not called when there is no page, when the script throws, or when the
    // browser stops before replying.
    void EvalJS(const std::string& script, ScriptResultCallback callback) override
    {
        if (sessionId.empty())
            return;
        send("Runtime.evaluate", {{"expression", script}, {"returnByValue", true}}, sessionId,
             [callback = std::move(callback)](const json& reply) {
                 const json* result = member(reply, "result");
                 if (!result || member(*result, "exceptionDetails") || !callback)
                     return;
                 const json* remote = member(*result, "result");
                 const json* value = remote ? member(*remote, "value") : nullptr;
                 callback(value ? *value : json());
             });
    }

    // False means nothing was sent and done will not run. After true, done still stays uncalled if
    // the browser stops first, because shutDown drops the waiting handlers.
    bool sendMouse(const MouseInput& input, std::function<void(bool)> done)
    {
        if (sessionId.empty() || !running())
            return false;
        json params = {{"type", input.type}, {"x", input.x}, {"y", input.y},
                       {"button", input.leftButton ? "left" : "none"}, {"buttons", input.leftButton ? 1 : 0},
                       {"clickCount", input.clickCount}, {"pointerType", "mouse"}};
        send("Input.dispatchMouseEvent", std::move(params), sessionId, [done = std::move(done)](const json& reply) {
            // A DevTools reply carries an "error" member exactly when the command was refused.
            if (done)
                done(member(reply, "error") == nullptr);
        });
        return true;
    }

    // The script runs in documents created from now on, not in the one already showing, so it has
    // to be added before Navigate.
    void AddInitScript(const std::string& script) override
    {
        if (!sessionId.empty())
            send("Page.addScriptToEvaluateOnNewDocument", {{"source", script}}, sessionId, nullptr);
    }

    void* GetNativeWindow() override { return nullptr; }

    void Terminate() override
    {
        // The screenshot needs the live process and page, so it comes before shutDown.
        captureScreenshotIfAsked();
        shutDown();
    }

    void SetVisible(bool visible) override
    {
        if (!headless && windowId >= 0 && !sessionId.empty())
            send("Browser.setWindowBounds",
                 {{"windowId", windowId}, {"bounds", {{"windowState", visible ? "normal" : "minimized"}}}}, {}, nullptr);
    }

    void SetContentScale(double scale) override
    {
        // Written this way round, the test also turns away NaN. A scale of zero would end up as a
        // divisor in applyMetrics.
        if (!(scale > 0))
            return;
        contentScale = scale;
        applyMetrics();
    }

    // The task runs at once, inside this call, and is not queued for later.
    void Dispatch(DispatchTask task) override
    {
        if (task)
            task();
    }

    // Loop callbacks

    void onReadable()
    {
        std::string bytes;
        // False means the pipe has ended. Messages received before that are still handled below,
        // and only then is the connection given up.
        const bool open = process.read(bytes);
        incoming.append(bytes.data(), bytes.size());
        // A message can run host code that deletes this object. The local weak pointer outlives
        // it, so it can be asked before any member is touched again.
        const std::weak_ptr<bool> alive = life;
        while (running()) {
            std::optional<std::string> message = incoming.next();
            if (!message)
                break;
            handleMessage(*message);
            if (alive.expired())
                return; // a callback deleted the browser
        }
        if (!open && running())
            connectionLost();
    }

    void onTimer()
    {
        // A flush that fails is treated like a closed pipe.
        if (process.hasQueuedOutput() && !process.flush())
            connectionLost();
    }

private:
    using ReplyHandler = std::function<void(const json& reply)>;

    bool running() const { return process.running() && !stopped; }

    // Sends one command and leaves its reply to onReply, which may be empty. An empty session
    // addresses the browser itself, any other the attached page. A failed write shuts the browser
    // down inside this call, so further sends by the same caller return at the check above.
    void send(const char* method, json params, const std::string& session, ReplyHandler onReply)
    {
        if (!running())
            return;
        const int id = nextId++;
        json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
        // session may be a reference to sessionId, which a shutdown clears, so it is copied into
        // the message before the write.
        if (!session.empty())
            message["sessionId"] = session;
        // Filed before the write, so that a shutdown caused by the write also clears this handler.
        if (onReply)
            replies[id] = std::move(onReply);
        // Invalid UTF-8 is replaced; by default dump would throw on it.
        std::string text = message.dump(-1, ' ', false, json::error_handler_t::replace);
        // On the DevTools pipe a NUL byte ends each message.
        text.push_back('\0');
        if (!process.write(text))
            connectionLost();
    }

    void handleMessage(const std::string& text)
    {
        try {
            // With exceptions off, broken JSON gives a discarded value, which is not an object and
            // so returns below.
            const json message = json::parse(text, nullptr, false);
            if (!message.is_object())
                return;
            if (const json* id = member(message, "id"); id && id->is_number_integer()) {
                const auto it = replies.find(id->get<int>());
                if (it == replies.end())
                    return;
                // Taken out of the map before the call, because the handler may send a command,
                // which adds to the map, or shut the browser down, which clears it.
                ReplyHandler onReply = std::move(it->second);
                replies.erase(it);
                onReply(message);
                return;
            }
            const std::string method = textMember(message, "method");
            static const json none = json::object();
            const json* params = member(message, "params");
            handleEvent(method, params ? *params : none, textMember(message, "sessionId"));
        } catch (...) {
            // A message the browser sent that does not read as expected is dropped.
        }
    }

    void handleEvent(const std::string& method, const json& params, const std::string& session)
    {
        if (method == "Target.targetCreated") {
            targetCreated(member(params, "targetInfo") ? params["targetInfo"] : params);
            return;
        }
        // targetId is kept by pageLost, so a page opened afterwards is not adopted as the editor.
        if (method == "Target.targetDestroyed" || method == "Target.detachedFromTarget") {
            if (textMember(params, "targetId") == targetId || textMember(params, "sessionId") == sessionId)
                pageLost();
            return;
        }
        // Everything below concerns the attached page; events of other sessions, or before one
        // exists, are ignored.
        if (session.empty() || session != sessionId)
            return;
        if (method == "Runtime.executionContextCreated") {
            const json& context = params.at("context");
            const json* aux = member(context, "auxData");
            // For a page target the main frame's id equals the target id. The test therefore
            // leaves out frames inside the page, and isDefault leaves out isolated worlds.
            if (aux && textMember(*aux, "frameId") == targetId && aux->value("isDefault", false))
                mainWorlds.insert(context.at("id").get<long long>());
        } else if (method == "Runtime.executionContextDestroyed") {
            mainWorlds.erase(params.value("executionContextId", -1ll));
        } else if (method == "Runtime.executionContextsCleared") {
            mainWorlds.clear();
        } else if (method == "Page.frameNavigated") {
            const json& frame = params.at("frame");
            // Only frames inside another frame have a parentId, so without one this is the main
            // frame.
            if (!member(frame, "parentId"))
                mainFrameUrl = textMember(frame, "url");
        } else if (method == "Fetch.requestPaused") {
            requestPaused(params);
        } else if (method == "Runtime.bindingCalled") {
            bindingCalled(params);
        }
    }

    void targetCreated(const json& info)
    {
        if (textMember(info, "type") != "page")
            return;
        if (!targetId.empty())
            return; // the editor is the first page
        targetId = textMember(info, "targetId");
        // With flatten, the page's messages share this pipe and are told apart by their sessionId.
        send("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}}, {},
             [this](const json& reply) {
                 const json* result = member(reply, "result");
                 const std::string session = result ? textMember(*result, "sessionId") : std::string();
                 if (!session.empty())
                     configurePage(session);
             });
    }

    // The page's domains, the message channel and the browser's own scripts; the browser is
    // ready once the last of them is in place.
    void configurePage(const std::string& session)
    {
        // Set first, because AddInitScript and applyMetrics below do nothing while it is empty.
        sessionId = session;
        send("Page.enable", json::object(), sessionId, nullptr);
        send("Runtime.enable", json::object(), sessionId, nullptr);
        send("Runtime.addBinding", {{"name", kBindingName}}, sessionId, nullptr);
        // Only document requests are paused; scripts, styles and images load without a round trip
        // through the host.
        send("Fetch.enable",
             {{"patterns", json::array({{{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Request"}}})}},
             sessionId, nullptr);
        send("Browser.getWindowForTarget", {{"targetId", targetId}}, {}, [this](const json& reply) {
            const json* result = member(reply, "result");
            if (const json* id = result ? member(*result, "windowId") : nullptr; id && id->is_number_integer())
                windowId = id->get<int>();
        });
        AddInitScript(kMessageShim);
        AddInitScript(kDropGuard);
        applyMetrics();
        // Sent directly and not through AddInitScript, because its reply is the signal that setup
        // is done.
        send("Page.addScriptToEvaluateOnNewDocument", {{"source", kExternalInvoke}}, sessionId,
             [this](const json&) { becomeReady(); });
    }

    void becomeReady()
    {
        if (!readyCallback)
            return;
        // Moved to a local, so it runs once only and survives the host deleting the browser from
        // inside it. For the same reason no member is used after the call.
        ReadyCallback ready = std::move(readyCallback);
        readyCallback = nullptr;
        ready(this);
    }

    // Documents load only from below the page root; any other navigation, of the main frame or a
    // frame inside it, ends as "no content" and the page stays as it is.
    void requestPaused(const json& params)
    {
        const std::string requestId = textMember(params, "requestId");
        const json* request = member(params, "request");
        const std::string url = request ? textMember(*request, "url") : std::string();
        // A paused request waits until it is answered, so both branches must send something.
        // Status 204 makes a browser keep the document it shows.
        if (isWithinRoot(url, pageRoot))
            send("Fetch.continueRequest", {{"requestId", requestId}}, sessionId, nullptr);
        else
            send("Fetch.fulfillRequest", {{"requestId", requestId}, {"responseCode", 204}, {"body", ""}}, sessionId,
                 nullptr);
    }

    void bindingCalled(const json& params)
    {
        if (textMember(params, "name") != kBindingName)
            return;
        const long long context = params.value("executionContextId", -1ll);
        // The context check refuses posts from inner frames and isolated worlds; the address check
        // also refuses a main frame that shows something outside the page root.
        if (!mainWorlds.count(context) || !isWithinRoot(mainFrameUrl, pageRoot))
            return; // another frame, another world or a document the host did not open
        // The payload is the posted value in JSON; only strings are page messages.
        const json posted = json::parse(textMember(params, "payload"), nullptr, false);
        if (!posted.is_string())
            return;
        const std::string text = posted.get<std::string>();
        const std::weak_ptr<bool> alive = life;
        // An exception from the page's message handler must not travel up into the host's run
        // loop.
        try {
            HandleScriptMessage(text);
        } catch (...) {
        }
        // The handler may have deleted or closed the browser; expired is asked first, since the
        // other two tests read members.
        if (alive.expired() || !running() || sessionId.empty())
            return;
        // Every posted text returns to the page as a message, as WebView2 does.
        send("Runtime.evaluate", {{"expression", "window.__qzHostDeliver(" + compactJson(json(text)) + ")"},
                                  {"contextId", context}},
             sessionId, nullptr);
    }

    void applyMetrics()
    {
        if (sessionId.empty() || viewWidth <= 0 || viewHeight <= 0)
            return;
        // The view size is in physical pixels and the page wants CSS pixels: 1500 by 900 at scale
        // 1.5 becomes 1000 by 600. Very small views are held at 1, because 0 would tell Chromium
        // not to override that length.
        const auto cssWidth = std::max<long>(1, std::lround(viewWidth / contentScale));
        const auto cssHeight = std::max<long>(1, std::lround(viewHeight / contentScale));
        send("Emulation.setDeviceMetricsOverride",
             {{"width", cssWidth}, {"height", cssHeight}, {"deviceScaleFactor", contentScale}, {"mobile", false}},
             sessionId, nullptr);
        if (!headless && windowId >= 0)
            send("Browser.setWindowBounds", {{"windowId", windowId}, {"bounds", {{"width", viewWidth}, {"height", viewHeight}}}},
                 {}, nullptr);
    }

    // For the test host: $QZ_EDITOR_SCREENSHOT names a PNG file that receives the page as it is
    // when the editor closes. The UI thread waits for it, at most a few seconds.
    void captureScreenshotIfAsked()
    {
        const std::string file = environmentText("QZ_EDITOR_SCREENSHOT");
        if (file.empty() || sessionId.empty() || !running())
            return;
        bool done = false;
        // The id that the send on the next line will take, so no other command may be sent in
        // between.
        const int shotId = nextId;
        // The handler refers to locals of this function. If the wait times out it is still filed,
        // but Terminate calls shutDown next, which clears it before it could run.
        send("Page.captureScreenshot", {{"format", "png"}}, sessionId, [&](const json& reply) {
            done = true;
            const json* result = member(reply, "result");
            std::string png;
            if (result && decodeBase64(textMember(*result, "data"), png) && !png.empty()) {
                std::ofstream out(file, std::ios::binary | std::ios::trunc);
                out.write(png.data(), std::streamsize(png.size()));
            }
        });
        // Only the replies are taken meanwhile; events wait for no one once the browser closes.
        const auto deadline = getTicks64() + 5000;
        while (!done && running() && getTicks64() < deadline) {
            pollfd p{process.fd(), POLLIN, 0};
            ::poll(&p, 1, 50);
            // The run loop's timer cannot fire while the UI thread waits here, so queued output
            // has to be pushed from this loop.
            process.flush();
            std::string bytes;
            const bool open = process.read(bytes);
            incoming.append(bytes.data(), bytes.size());
            while (std::optional<std::string> message = incoming.next()) {
                const json parsed = json::parse(*message, nullptr, false);
                const json* id = member(parsed, "id");
                if (!id || !id->is_number_integer())
                    continue;
                const auto it = replies.find(id->get<int>());
                // Replies to other commands are passed over without running their handlers, which
                // keeps host callbacks from being entered while the editor closes.
                if (it != replies.end() && it->first == shotId) {
                    ReplyHandler onReply = std::move(it->second);
                    replies.erase(it);
                    onReply(parsed);
                    break;
                }
            }
            if (!open)
                break;
        }
    }

    void pageLost()
    {
        // An empty session turns the calls that need the page into no-ops, while the process
        // itself may still be running.
        sessionId.clear();
        mainWorlds.clear();
        mainFrameUrl.clear();
    }

    // The browser went away on its own (crash, closed window): the editor stays empty.
    void connectionLost()
    {
        shutDown();
    }

    // The single way down, reached from Terminate, the destructor, a failed start and a lost
    // connection. It may run more than once and from inside a reply handler.
    void shutDown()
    {
        if (stopped)
            return;
        // Set before anything else, so that a nested call returns at once and send refuses new
        // commands.
        stopped = true;
        // Cut before unregistering, so a late callback from the loop finds no owner.
        handler->owner = nullptr;
        if (eventRegistered)
            loop->unregisterEventHandler(handler.get());
        if (timerRegistered)
            loop->unregisterTimer(handler.get());
        eventRegistered = timerRegistered = false;
        // The process is stopped before its folder is released; otherwise the folder could be
        // deleted, or locked by another editor, while Chromium still writes to it.
        process.stop();
        dataFolder.release();
        // Handlers still waiting are dropped without being called.
        replies.clear();
        incoming.clear();
        readyCallback = nullptr;
        pageLost();
    }

    IPtr<Linux::IRunLoop> loop;
    bool debug;
    ReadyCallback readyCallback;
    bool headless;
    IPtr<LoopHandler> handler;
    // Expires with the browser, so loops over incoming messages notice a callback deleting it.
    std::shared_ptr<bool> life;

    ChromiumProcess process;
    BrowserDataFolder dataFolder;
    DevToolsMessageBuffer incoming;
    bool eventRegistered = false;
    bool timerRegistered = false;
    bool stopped = false;
    int nextId = 1;
    // Handlers of commands not yet answered, by command id.
    std::map<int, ReplyHandler> replies;

    std::string targetId;
    std::string sessionId;
    // -1 until the browser has told the window's id; window commands are skipped until then.
    int windowId = -1;
    std::set<long long> mainWorlds; // execution contexts of the main frame's page scripts
    std::string mainFrameUrl;
    // Set by Navigate; loads and posted messages are both checked against it.
    std::string pageRoot;

    std::string title;
    std::int32_t viewWidth = 0;
    std::int32_t viewHeight = 0;
    double contentScale = 1.0;
};

void PLUGIN_API LoopHandler::onFDIsSet(Linux::FileDescriptor)
{
    if (owner) {
        IPtr<LoopHandler> keep(this); // the browser may go while it handles the message
        owner->onReadable();
    }
}

void PLUGIN_API LoopHandler::onTimer()
{
    if (owner) {
        // A failed flush shuts the browser down and unregisters this handler, so a reference is
        // held until the call returns.
        IPtr<LoopHandler> keep(this);
        owner->onTimer();
    }
}

} // namespace

bool dispatchMouseInput(Webview* view, const MouseInput& input, std::function<void(bool handled)> done)
{
    // The cast gives null for a null view as well as for another kind of Webview, and both end as
    // false.
    auto* browser = dynamic_cast<ChromiumBrowser*>(view);
    return browser && browser->sendMouse(input, std::move(done));
}

std::unique_ptr<Webview> CreateWebview(void* parentWindow, bool debug, ReadyCallback ready, FUnknown* hostFrame)
{
    // The host's run loop carries every callback: the frame's, else the one of the host context.
    IPtr<Linux::IRunLoop> loop = hostFrame ? queryInterfaceOf<Linux::IRunLoop>(hostFrame) : IPtr<Linux::IRunLoop>();
    if (!loop)
        loop = getModuleRunLoop();
    if (!loop)
        return nullptr;
    auto browser = std::make_unique<ChromiumBrowser>(std::move(loop), debug, std::move(ready));
    // On failure the unique_ptr destroys the browser, which undoes a partial start. On success
    // ready has not run yet: it is called later from the run loop, once the page is set up.
    if (!browser->start())
        return nullptr;
    return browser;
}

} // namespace webhost
