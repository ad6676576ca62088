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

} // namespace qzhost
