// The controller's parameter functions in the real browser: the page's calls answered by the
// controller, changes from the host pushed to the page, and the editor opened and closed by a
// host through the plug-in module, process by process.

#include "real_browser.h"

#include "core/controller.h"
#include "core/param_ids.h"
#include "editor/webview/webview_controller_bindings.h"

#include "host_application.h"
#include "module.h"
#include "plugin_instance.h"

#include "sdk/vst3/iplugview.h"
#include "sdk/vst3/timer.h"

#include <gtest/gtest.h>

#include <dirent.h>

namespace {

using qztest::json;
using namespace std::chrono_literals;
using namespace Steinberg;

// A controller with its parameter functions on a page in the browser.
class ControllerPage : public testing::Test {
protected:
    // The order matters: the timer context is in place before the controller initializes, and the
    // bindings exist before the browser, whose callback uses them as soon as there is a view to
    // bind.
    void SetUp() override
    {
        acceptTimerHostContext(qzhost::platformRunLoop());
        host = owned(new qzhost::HostApplication(true));
        controller = owned(new VarnossQZ::VarnossQZController);
        ASSERT_EQ(controller->initialize(static_cast<Vst::IHostApplication*>(host.get())), kResultOk);
        bindings = std::make_unique<webhost::WebviewControllerBindings>(controller.get());
        browser = std::make_unique<qztest::RealBrowser>([this](webhost::Webview* view) { bindings->Bind(view); });
        // The page collects every pushed parameter in window.changes, which the tests read back
        // through eval.
        const std::string page = qztest::writePage(profile.path() / "Resources", "index.html",
            "<html><body><script>"
            "window.changes = [];"
            "window.notifyParameterChange = p => changes.push(p);"
            "</script></body></html>");
        ASSERT_TRUE(browser->open(page));
    }
    // Takes things down from the page inwards: browser, bindings, controller, timer context. The
    // bindings hold a plain pointer to the controller, so they are detached, unsubscribed and
    // destroyed before it terminates. The null checks matter because googletest runs TearDown even
    // when an assertion in SetUp has failed.
    void TearDown() override
    {
        browser.reset();
        if (bindings) {
            bindings->DetachWebview();
            bindings->UnsubscribeAll();
        }
        bindings.reset();
        if (controller)
            controller->terminate();
        acceptTimerHostContext(nullptr);
    }

    // Declared first and so destroyed last, after everything that may still use its folder.
    qztest::TemporaryProfile profile;
    IPtr<qzhost::HostApplication> host;
    IPtr<VarnossQZ::VarnossQZController> controller;
    std::unique_ptr<webhost::WebviewControllerBindings> bindings;
    std::unique_ptr<qztest::RealBrowser> browser;
};

TEST_F(ControllerPage, PageCallsResolveWithTheControllersAnswers)
{
    controller->setParamNormalized(VarnossQZ::kMix, 0.25);
    EXPECT_EQ(browser->evalAsync("getParamNormalized(" + std::to_string(VarnossQZ::kMix) + ")"), json(0.25));
    // The page gets true as the answer; the next line checks that the value really arrived in the
    // controller.
    EXPECT_EQ(browser->evalAsync("setParamNormalized(" + std::to_string(VarnossQZ::kMix) + ", 0.75)"), json(true));
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(VarnossQZ::kMix), 0.75);
    const std::optional<json> object =
        browser->evalAsync("getParameterObject(" + std::to_string(VarnossQZ::kAttack) + ")");
    // evalAsync may return no value, so this has to pass before the object is dereferenced.
    ASSERT_TRUE(object && object->is_object());
    // The expected object goes through its text form and is parsed again, so both sides are
    // compared as the same kind of JSON value.
    EXPECT_EQ(*object, json::parse(webhost::compactJson(webhost::WebviewControllerBindings::MakeParameterObject(
                           controller->getParameterObject(VarnossQZ::kAttack)))));
}

TEST_F(ControllerPage, HostChangesOfSubscribedParametersArePushedToThePage)
{
    EXPECT_EQ(browser->evalAsync("subscribeParameter(" + std::to_string(VarnossQZ::kMix) + ")"), json(true));
    controller->setParamNormalized(VarnossQZ::kMix, 0.5);
    controller->setParamNormalized(VarnossQZ::kOutput, 0.1); // not subscribed
    // Waits for one change at least; the extra 200 ms that follow give a wrongly pushed kOutput
    // change time to arrive before the exact count is checked.
    ASSERT_TRUE(browser->waitFor("changes.length >= 1"));
    qztest::pumpFor(200ms);
    const std::optional<json> changes = browser->eval("changes");
    ASSERT_TRUE(changes && changes->is_array());
    ASSERT_EQ(changes->size(), 1u);
    EXPECT_EQ((*changes)[0], json::parse(webhost::compactJson(webhost::WebviewControllerBindings::MakeParameterObject(
                                 controller->getParameterObject(VarnossQZ::kMix)))));
}

// Processes whose parent is this one, zombies included.
int childProcessCount()
{
    int count = 0;
    DIR* proc = ::opendir("/proc");
    // If /proc cannot be opened the entry is null at once, and the count stays 0.
    while (dirent* entry = proc ? ::readdir(proc) : nullptr) {
        char path[64];
        // Names are not filtered here: entries without a readable stat file fail at getline.
        // "self" does open, but it describes this process, whose parent is another one.
        std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        std::ifstream stat(path);
        std::string line;
        // Also drops "/proc/./stat", the system-wide file, whose first line has no ')'.
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        // Reads on from the last ')', as the command name may contain one: "12 (a b) Z 7 ..."
        // gives state Z and parent 7. Both fields must be read for the process to count.
        if (std::sscanf(line.c_str() + line.rfind(')') + 1, " %c %d", &state, &parent) == 2 && parent == ::getpid())
            ++count;
    }
    if (proc)
        ::closedir(proc);
    return count;
}

std::size_t entriesIn(const char* folder)
{
    return std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
}

// What a host does: the module's editor view attached to a frame that offers the run loop and
// removed again, twenty times. Each time a browser comes up; none is left afterwards.
TEST(EditorThroughTheModule, OpenedAndClosedTwentyTimesLeavesNoProcessFdOrThread)
{
    qztest::TemporaryProfile profile;
    ASSERT_TRUE(qztest::chromiumAvailable());
    const char* bundle = std::getenv("QZ_BUNDLE");
    // Checked before the pointer is handed to load.
    ASSERT_TRUE(bundle) << "QZ_BUNDLE is not set";
    std::string error;
    auto module = qzhost::Module::load(bundle, error);
    ASSERT_TRUE(module) << error;
    auto instance = qzhost::PluginInstance::create(*module, qzhost::HostOptions{}, error);
    ASSERT_TRUE(instance) << error;
    IPtr<qzhost::PlugFrame> frame = owned(new qzhost::PlugFrame);
    static int parentWindow = 0;

    // Taken after the module and the instance exist, so what they keep open belongs to the
    // baseline and only the editors are measured.
    const std::size_t fds = entriesIn("/proc/self/fd");
    const std::size_t threads = entriesIn("/proc/self/task");
    for (int round = 0; round < 20; ++round) {
        // createView hands over a reference, which owned takes without adding another.
        IPtr<IPlugView> view = owned(instance->controller()->createView("editor"));
        ASSERT_TRUE(view);
        view->setFrame(frame.get());
        ASSERT_EQ(view->attached(&parentWindow, kPlatformTypeX11EmbedWindowID), kResultOk);
        // Nothing is pumped between attached and this check, so the process must already have been
        // started when attached returns.
        EXPECT_EQ(childProcessCount(), 1) << "round " << round;
        // Rounds 0, 4, 8, 12 and 16 run for 600 ms, the other fifteen for 50 ms.
        instance->pumpFor(round % 4 == 0 ? 600ms : 50ms); // sometimes up and running, sometimes still starting
        view->removed();
        view->setFrame(nullptr);
        view.reset();
        // Again without pumping: the browser has to be reaped by the time the view is released,
        // not by a later timer or event.
        ASSERT_EQ(childProcessCount(), 0) << "round " << round;
    }
    EXPECT_EQ(entriesIn("/proc/self/fd"), fds);
    EXPECT_EQ(entriesIn("/proc/self/task"), threads);
}

} // namespace
