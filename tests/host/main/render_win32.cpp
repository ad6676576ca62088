// Rendering files needs libsndfile, which only the Linux build has.

#include "commands.h"

#include <cstdio>

namespace qzhost {

int runRender(const std::string&, const std::string&, const std::string&, const std::vector<std::string>&)
{
    std::fprintf(stderr, "qzhost: render is available in the Linux build only\n");
    return 2;
}

int runDemo(const std::string&, const std::string&)
{
    std::fprintf(stderr, "qzhost: demo is available in the Linux build only\n");
    return 2;
}

} // namespace qzhost
