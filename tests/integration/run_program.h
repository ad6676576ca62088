#pragma once
// Runs a program of this build with arguments (no shell in between) and collects what it prints.

#include <string>
#include <vector>

namespace qztest {

struct ProgramResult {
    int exitCode = -1;
    std::string output; // standard output only
};

// exitCode stays -1 when the program could not be started.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args);

} // namespace qztest
