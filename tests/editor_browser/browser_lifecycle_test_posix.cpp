// The browser process over an editor's life: started per editor, closed and reaped with it, an
// empty editor when it never starts or dies, and its data folder.

#include "real_browser.h"

#include "editor/webview/page_address.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/types.h>
#include <unistd.h>

namespace {

using qztest::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Processes whose parent is this one, zombies included.
std::vector<pid_t> childProcesses()
{
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only all-digit names are process folders, and this check also guarantees that std::stoi
        // below gets a valid number.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The command name sits in parentheses and may itself hold spaces or a ')', so the search
        // runs from the end. For "42 (a) b) S 7 ..." the last ')' leaves "S 7 ...", which reads as
        // state S and parent 7.
        const std::size_t close = line.rfind(')');
        // A process may exit between the listing and the open; its line then stays empty and it is
        // skipped.
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid())
            children.push_back(std::stoi(name));
    }
    return children;
}

std::size_t entriesIn(const char* folder)
{
    // The iterator holds a descriptor of its own while it lists /proc/self/fd, so that count
    // includes it. Compare only with counts taken through this function.
    return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
}

// Scoped environment variable.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name(name)
    {
        // Copied into a string before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv(name))
            saved = old;
        ::setenv(name, value.c_str(), 1);
    }
    // A variable that was unset before is removed again rather than left empty, as programs can
    // tell the two apart.
    ~ScopedEnv()
    {
        if (saved)
            ::setenv(name, saved->c_str(), 1);
        else
            ::unsetenv(name);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass string
    // literals.
    const char* name;
    std::optional<std::string> saved;
};

// Temporary browser data folders in folder.
std::size_t temporaryDataFolders(const fs::path& folder)
{
    std::size_t count = 0;
    // rfind with start 0 can match only at the beginning, which makes this a prefix test; its bool
    // adds 0 or 1.
    for (const auto& entry : fs::directory_iterator(folder))
        count += entry.path().filename().string().rfind("webhost-", 0) == 0;
    return count;
}

std::string thisModule()
{
    return fs::canonical("/proc/self/exe").string();
}

TEST(BrowserLifecycle, EachClosedBrowserIsGoneWithItsFdsAndThreads)
{
    qztest::TemporaryProfile profile;
    const std::string page = qztest::writePage(profile.path() / "Resources", "index.html", "<html>x</html>");
    // The checks below expect an empty child list after each round, so a child left from elsewhere
    // would spoil them.
    ASSERT_TRUE(childProcesses().empty());
    const std::size_t fds = entriesIn("/proc/self/fd");
    const std::size_t threads = entriesIn("/proc/self/task");
    for (int round = 0; round < 8; ++round) {
        {
            // The inner scope destroys the browser before the child list is checked.
            qztest::RealBrowser browser;
            ASSERT_TRUE(browser.open(page)) << "round " << round;
            EXPECT_FALSE(childProcesses().empty());
        }
        ASSERT_EQ(childProcesses(), std::vector<pid_t>()) << "round " << round;
    }
    // Compared after eight rounds with the count from before the first browser, so a single
    // descriptor leaked per round would show up as eight.
    EXPECT_EQ(entriesIn("/proc/self/fd"), fds);
    EXPECT_EQ(entriesIn("/proc/self/task"), threads);
}

// A browser that never answers or exits at once: the editor stays empty, nothing waits for it
// and nothing of it is left.
TEST(BrowserLifecycle, BrowserThatNeverComesUpLeavesAnEmptyEditor)
{
    qztest::TemporaryProfile profile;
    const fs::path silent = profile.path() / "silent-browser";
    // exec lets sleep take over the shell's process, so the child that was started is the one that
    // sleeps and no grandchild can outlast it. The temporary stream closes the file at the end of
    // this statement, before anything runs it.
    std::ofstream(silent) << "#!/bin/sh\nexec sleep 30\n";
    fs::permissions(silent, fs::perms::owner_all);
    for (const std::string browserFile : {std::string("/bin/false"), silent.string()}) {
        ScopedEnv chosen("QZ_CHROMIUM", browserFile);
        // Set by both the ready callback and the script callback; neither may run for these
        // browsers.
        bool ready = false;
        Steinberg::IPtr<qzhost::PlugFrame> frame = Steinberg::owned(new qzhost::PlugFrame);
        auto view = webhost::CreateWebview(nullptr, false, [&](webhost::Webview*) { ready = true; }, frame.get());
        ASSERT_TRUE(view) << browserFile;
        qztest::pumpFor(300ms);
        view->Navigate("file:///nothing/index.html");
        view->EvalJS("1", [&](const json&) { ready = true; });
        qztest::pumpFor(100ms);
        const auto before = std::chrono::steady_clock::now();
        view->Terminate();
        view.reset();
        // The limit lies well below the script's 30 s sleep, so a close that waited for the
        // process to end by itself would fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - before, 10s) << browserFile; // no hang
        EXPECT_FALSE(ready) << browserFile;
        EXPECT_EQ(childProcesses(), std::vector<pid_t>()) << browserFile;
    }
}

TEST(BrowserLifecycle, NoBrowserWithoutChromiumOrRunLoop)
{
    qztest::TemporaryProfile profile;
    Steinberg::IPtr<qzhost::PlugFrame> frame = Steinberg::owned(new qzhost::PlugFrame);
    {
        ScopedEnv chosen("QZ_CHROMIUM", (profile.path() / "no-such-browser").string());
        EXPECT_FALSE(webhost::CreateWebview(nullptr, false, {}, frame.get()));
    }
    // A frame without a run loop, and no host context that offers one.
    ASSERT_TRUE(qztest::chromiumAvailable());
    // The availability check before this rules out a missing browser as the reason for the null
    // result.
    EXPECT_FALSE(webhost::CreateWebview(nullptr, false, {}, nullptr));
    EXPECT_EQ(childProcesses(), std::vector<pid_t>());
}

TEST(BrowserLifecycle, BrowserThatDiesLeavesAnInertEditor)
{
    qztest::TemporaryProfile profile;
    qztest::RealBrowser browser;
    ASSERT_TRUE(browser.open(qztest::writePage(profile.path() / "Resources", "index.html", "<html></html>")));
    const std::vector<pid_t> children = childProcesses();
    // Must hold before children[0] is used. Only direct children are listed, so processes that the
    // browser starts itself do not count.
    ASSERT_EQ(children.size(), 1u);
    ::kill(children[0], SIGKILL);
    // The editor notices, reaps the browser and answers nothing more.
    EXPECT_TRUE(qztest::pumpUntil([] { return childProcesses().empty(); }, 5s));
    EXPECT_EQ(browser.eval("1", 300ms), std::nullopt);
    browser.view()->Navigate("file:///nothing/index.html");
    browser.close();
}

TEST(BrowserLifecycle, DataFolderPerModuleAndATemporaryOneForASecondEditor)
{
    qztest::TemporaryProfile profile;
    ScopedEnv tmp("TMPDIR", (profile.path() / "tmp").string());
    // TMPDIR already names this folder, so it has to exist before the first browser starts.
    fs::create_directories(profile.path() / "tmp");
    const std::string page = qztest::writePage(profile.path() / "Resources", "index.html", "<html></html>");
    const fs::path shared = profile.path() / ".cache" / webhost::browserDataFolderName(thisModule());
    {
        qztest::RealBrowser first;
        qztest::RealBrowser second;
        ASSERT_TRUE(first.open(page));
        ASSERT_TRUE(second.open(page)); // Chromium would hand a shared folder to the first browser
        EXPECT_TRUE(fs::exists(shared / "Default"));
        EXPECT_EQ(temporaryDataFolders(profile.path() / "tmp"), 1u);
    }
    // Leaving the scope closed both browsers: the temporary folder goes with its editor, while the
    // shared one stays for the next.
    EXPECT_EQ(temporaryDataFolders(profile.path() / "tmp"), 0u);
    EXPECT_TRUE(fs::exists(shared));
}

} // namespace
