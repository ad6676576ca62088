/*
 * Finds a browser executable, spawns it with one end of a Unix socket pair as its fds 3 and 4, and
 * moves raw bytes over the other end without blocking. start() sets pid and pipeFd once the spawn
 * has succeeded, and write(), flush() and read() use pipeFd until stop() resets both. Bytes the
 * socket will not take wait in outgoing, so the caller flushes again while hasQueuedOutput() is
 * true. A false from flush() or read() closes nothing; that is left to stop().
 */
#include "editor/webview/chromium_process_posix.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace webhost {

namespace {

bool isExecutableFile(const std::string& path)
{
    return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

std::string lookUpOnPath(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return isExecutableFile(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t begin = 0;
    // The <= lets the last entry through and then ends the loop: "/a:/b" has size 5 and yields
    // "/a" (0 to 2) and "/b" (3 to 5), after which begin is 6. Empty entries are skipped and do
    // not stand for the current directory.
    while (begin <= dirs.size()) {
        std::size_t end = dirs.find(':', begin);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = dirs.substr(begin, end - begin);
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + name;
            if (isExecutableFile(candidate))
                return candidate;
        }
        begin = end + 1;
    }
    return {};
}

// A copy of fd at 10 or above, so that the child's dup2 onto 3 and 4 never meets itself.
int highCopy(int fd)
{
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return copy;
}

} // namespace

std::string findChromium()
{
    const char* chosen = std::getenv("QZ_CHROMIUM");
    return lookUpOnPath(chosen && *chosen ? chosen : "chromium");
}

bool ChromiumProcess::start(const std::string& executable, const std::vector<std::string>& args)
{
    stop();
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    const int ours = highCopy(ends[0]);
    const int theirs = highCopy(ends[1]);
    if (ours < 0 || theirs < 0) {
        if (ours >= 0)
            ::close(ours);
        if (theirs >= 0)
            ::close(theirs);
        return false;
    }
    ::fcntl(ours, F_SETFL, ::fcntl(ours, F_GETFL) | O_NONBLOCK);

    std::vector<std::string> argv{executable};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    // argp points into the strings of argv, so argv must not change until posix_spawn has
    // returned.
    for (std::string& a : argv)
        argp.push_back(a.data());
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // The dup2 copies carry no close-on-exec flag, so 3 and 4 survive the exec while the
    // high-numbered original does not.
    posix_spawn_file_actions_adddup2(&actions, theirs, 3);
    posix_spawn_file_actions_adddup2(&actions, theirs, 4);
    // Chromium's own chatter stays out of the host's output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Nothing else of the host leaks into the browser.
    posix_spawn_file_actions_addclosefrom_np(&actions, 5);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Group 0 makes the child the leader of a new group whose id is its pid, which stop() relies
    // on for kill(-pid).
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = -1;
    const int result = ::posix_spawn(&child, executable.c_str(), &actions, &attr, argp.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(theirs);
    // posix_spawn returns the error number itself. The host's copy of theirs is closed by now, so
    // the browser's exit can reach read() as end of stream.
    if (result != 0) {
        ::close(ours);
        return false;
    }
    pid = child;
    pipeFd = ours;
    return true;
}

bool ChromiumProcess::write(const std::string& bytes)
{
    if (pipeFd < 0)
        return false;
    outgoing += bytes;
    return flush();
}

bool ChromiumProcess::flush()
{
    if (pipeFd < 0)
        return false;
    std::size_t sent = 0;
    while (sent < outgoing.size()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE that could
        // end the host.
        const ssize_t n = ::send(pipeFd, outgoing.data() + sent, outgoing.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += std::size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            outgoing.erase(0, sent);
            return false;
        }
    }
    // With 100 bytes queued and 60 taken before EAGAIN, 60 are erased and 40 stay for the next
    // flush().
    outgoing.erase(0, sent);
    return true;
}

bool ChromiumProcess::read(std::string& into)
{
    if (pipeFd < 0)
        return false;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::recv(pipeFd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            into.append(chunk, std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        // Bytes received before the end are already in into, so the caller can still use them
        // after a false.
        return false; // end of stream or a broken pipe
    }
}

void ChromiumProcess::stop()
{
    if (pipeFd >= 0) {
        ::close(pipeFd);
        pipeFd = -1;
    }
    outgoing.clear();
    // The guard matters: kill() with a pid of -1 would signal every process the host is allowed to
    // signal.
    if (pid > 0) {
        // The whole group: the browser's helpers go with it. Waiting for a clean exit would hold
        // the host's UI thread for as long as the browser takes.
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
    }
}

} // namespace webhost
