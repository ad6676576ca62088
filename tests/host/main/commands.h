#pragma once
// The commands of qzhost; each returns the process exit code.

#include <string>
#include <vector>

namespace qzhost {

int runInfo(const std::string& bundle);
int runRender(const std::string& bundle, const std::string& inPath, const std::string& outPath,
              const std::vector<std::string>& settings);
int runDemo(const std::string& bundle, const std::string& outDir);
// Prints the compact JSON result of one script function, or "no answer".
int runCall(const std::string& bundle, const std::string& function, const std::string& argsText);

struct EditorOptions {
    double seconds = 5.0;
    std::string screenshot;           // PNG of the page as the editor closes; empty: none
    double scale = 1.0;               // content scale handed to the view
    std::vector<std::string> settings; // id=value, normalized
    bool userHome = false;            // the user's own profile instead of a temporary one
};
int runEditor(const std::string& bundle, const EditorOptions& options);

} // namespace qzhost
