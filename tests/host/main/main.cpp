// qzhost: a minimal VST 3 host for inspecting and running the plug-in from the command line.

#include "commands.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Returns the exit code for wrong usage, so callers can write "return usage()". The text goes to
// stderr and leaves stdout to the results.
int usage()
{
    std::fprintf(stderr,
                 "usage: qzhost info BUNDLE\n"
                 "       qzhost render BUNDLE IN.wav OUT.wav [id=value ...]\n"
                 "       qzhost demo BUNDLE OUT_DIR\n"
                 "       qzhost call BUNDLE FUNCTION [JSON-ARRAY]\n"
                 "       qzhost editor BUNDLE [--seconds N] [--screenshot FILE.png] [--scale S]\n"
                 "                            [--user-home] [--set id=value ...]\n");
    return 2;
}

// Takes the text only if strtod used all of it, so "5s" is refused. The empty string needs its own
// test: there strtod reads nothing, yet end points at the terminator. The value is overwritten
// even when the result is false.
bool parseNumber(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0';
}

// The options after "editor BUNDLE"; false on anything it does not know.
bool parseEditorOptions(const std::vector<std::string>& args, qzhost::EditorOptions& options)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Taken before ++i moves on. An option that needs a value but comes last matches no branch
        // with hasValue and ends in the final false.
        const bool hasValue = i + 1 < args.size();
        if (arg == "--seconds" && hasValue) {
            if (!parseNumber(args[++i], options.seconds))
                return false;
        } else if (arg == "--scale" && hasValue) {
            if (!parseNumber(args[++i], options.scale))
                return false;
        } else if (arg == "--screenshot" && hasValue) {
            options.screenshot = args[++i];
        } else if (arg == "--set" && hasValue) {
            // This option may be repeated and its values add up in order; for the others the last
            // one wins. The id=value form is checked later, in runEditor.
            options.settings.push_back(args[++i]);
        } else if (arg == "--user-home") {
            options.userHome = true;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The count is tested before args[0] is read, so a call without arguments reaches the usage
    // text. Commands with a fixed count also refuse surplus arguments this way.
    if (args.size() == 2 && args[0] == "info")
        return qzhost::runInfo(args[1]);
    if (args.size() >= 4 && args[0] == "render")
        return qzhost::runRender(args[1], args[2], args[3], {args.begin() + 4, args.end()});
    if (args.size() == 3 && args[0] == "demo")
        return qzhost::runDemo(args[1], args[2]);
    // Without a third argument an empty array is passed, because runCall accepts nothing but a
    // JSON array.
    if ((args.size() == 3 || args.size() == 4) && args[0] == "call")
        return qzhost::runCall(args[1], args[2], args.size() == 4 ? args[3] : "[]");
    if (args.size() >= 2 && args[0] == "editor") {
        qzhost::EditorOptions options;
        if (!parseEditorOptions({args.begin() + 2, args.end()}, options))
            return usage();
        return qzhost::runEditor(args[1], options);
    }
    return usage();
}
