#include "tests/update/loopback_server.h"

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace qztest {

std::string unixForm(const std::string& nativePath)
{
    return nativePath;
}

long startProgram(const std::string& program, const std::string& argument)
{
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()), nullptr};
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return 0;
    return static_cast<long>(pid);
}

void waitForProgram(long process)
{
    if (process <= 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(static_cast<pid_t>(process), nullptr, WNOHANG) != 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(static_cast<pid_t>(process), SIGKILL);
    waitpid(static_cast<pid_t>(process), nullptr, 0);
}

// curl takes the authority from VARNOSSQZ_UPDATE_TEST_CA.
void trustAuthority(const std::string&) {}
void distrustAuthority(const std::string&) {}

// Set even when empty: replacing a variable that exists never moves the environment, which a
// request still waiting from an earlier test may be reading.
void setTestEnvironment(const char* name, const std::string& value)
{
    setenv(name, value.c_str(), 1);
}

bool libraryLoaded(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}

bool runningUnderWine()
{
    return false;
}

} // namespace qztest
