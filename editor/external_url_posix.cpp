#include "editor/external_url.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace VarnossQZ {

// xdg-open with the address as its one argument, no shell in between. A short-lived child
// starts it and leaves at once, so no process is left to reap; a pipe closed on exec tells
// whether xdg-open could be started.
bool openUrlWithSystem(const std::string& url)
{
    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0)
        return false;
    char program[] = "xdg-open";
    std::string argument = url;
    char* argv[] = {program, argument.data(), nullptr};

    const pid_t child = fork();
    if (child < 0) {
        close(status[0]);
        close(status[1]);
        return false;
    }
    if (child == 0) {
        close(status[0]);
        const pid_t opener = fork();
        if (opener == 0) {
            execvp(program, argv);
            const int error = errno;
            (void)!write(status[1], &error, sizeof error);
            _exit(127);
        }
        if (opener < 0) {
            const int error = errno;
            (void)!write(status[1], &error, sizeof error);
        }
        _exit(0);
    }
    close(status[1]);
    int waited = 0;
    while (waitpid(child, &waited, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    do {
        got = read(status[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(status[0]);
    return got == 0;
}

} // namespace VarnossQZ
