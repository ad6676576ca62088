// qzhost: a minimal VST 3 host for inspecting and running the plug-in from the command line.

#include "commands.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: qzhost info BUNDLE\n"
                 "       qzhost render BUNDLE IN.wav OUT.wav [id=value ...]\n"
                 "       qzhost demo BUNDLE OUT_DIR\n"
                 "       qzhost call BUNDLE FUNCTION [JSON-ARRAY]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "info")
        return qzhost::runInfo(args[1]);
    if (args.size() >= 4 && args[0] == "render")
        return qzhost::runRender(args[1], args[2], args[3], {args.begin() + 4, args.end()});
    if (args.size() == 3 && args[0] == "demo")
        return qzhost::runDemo(args[1], args[2]);
    if ((args.size() == 3 || args.size() == 4) && args[0] == "call")
        return qzhost::runCall(args[1], args[2], args.size() == 4 ? args[3] : "[]");
    return usage();
}
