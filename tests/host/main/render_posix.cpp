// qzhost render and demo: audio through the plug-in (filled in once the engine stands).

#include "commands.h"

#include <cstdio>

namespace qzhost {

int runRender(const std::string&, const std::string&, const std::string&, const std::vector<std::string>&)
{
    std::fprintf(stderr, "qzhost: render is not ready yet\n");
    return 2;
}

int runDemo(const std::string&, const std::string&)
{
    std::fprintf(stderr, "qzhost: demo is not ready yet\n");
    return 2;
}

} // namespace qzhost
