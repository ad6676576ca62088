/*
 * Runs the program in a forked child whose standard output goes into a pipe, reads the pipe to its
 * end and then collects the exit code. Reading comes before waiting, because a child that fills
 * the pipe would otherwise never finish.
 */
#include "run_program.h"

#include <sys/wait.h>
#include <unistd.h>

namespace qztest {

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args)
{
    ProgramResult result;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return result;
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    // These point into argv, which must not change from here on.
    std::vector<char*> pointers;
    for (std::string& arg : argv)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        execv(program.c_str(), pointers.data());
        _exit(127);
    }
    // While the parent holds a write end, read would never report the end.
    close(pipeEnds[1]);
    if (child < 0) {
        close(pipeEnds[0]);
        return result;
    }
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeEnds[0], buffer, sizeof(buffer))) > 0)
        result.output.append(buffer, size_t(got));
    close(pipeEnds[0]);
    int status = 0;
    // A child ended by a signal leaves -1.
    if (waitpid(child, &status, 0) == child && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

} // namespace qztest
