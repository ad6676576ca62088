#pragma once
// One Chromium process driven over the DevTools pipe: started with its fds 3 (commands in) and
// 4 (replies out) on a private socket, in a process group of its own, and always reaped.

#include <string>
#include <sys/types.h>
#include <vector>

namespace webhost {

// The browser to run: $QZ_CHROMIUM (a path, or a name looked up on PATH), else "chromium" on
// PATH. Empty when there is none that can be executed.
std::string findChromium();

class ChromiumProcess {
public:
    ChromiumProcess() = default;
    ChromiumProcess(const ChromiumProcess&) = delete;
    ChromiumProcess& operator=(const ChromiumProcess&) = delete;
    ~ChromiumProcess() { stop(); }

    // Starts executable with args (argv[0] is added). False when the process cannot be made.
    bool start(const std::string& executable, const std::vector<std::string>& args);
    // Our end of the pipe, non-blocking; -1 when not running.
    int fd() const { return pipeFd; }
    bool running() const { return pid > 0; }
    // Queues bytes and writes what the socket takes now; false once the pipe is gone.
    bool write(const std::string& bytes);
    // Writes what is still queued; false once the pipe is gone.
    bool flush();
    bool hasQueuedOutput() const { return !outgoing.empty(); }
    // Reads what is there now; false at end of stream or on an error.
    bool read(std::string& into);
    // Closes the pipe, ends the process group and reaps the browser. Harmless when stopped.
    void stop();

private:
    pid_t pid = -1;
    int pipeFd = -1;
    std::string outgoing;
};

} // namespace webhost
