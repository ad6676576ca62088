#include "editor/display_info.h"

namespace VarnossQZ {

namespace {

WindowDisplayQueries& currentQueries()
{
    static WindowDisplayQueries queries;
    return queries;
}

} // namespace

void setWindowDisplayQueries(WindowDisplayQueries queries)
{
    currentQueries() = std::move(queries);
}

void windowWorkArea(void* window, std::int32_t& width, std::int32_t& height)
{
    const WindowDisplayQueries& queries = currentQueries();
    if (queries.workArea)
        queries.workArea(window, width, height);
    else
        platformWindowWorkArea(window, width, height);
}

std::uint32_t windowDpi(void* window)
{
    const WindowDisplayQueries& queries = currentQueries();
    return queries.dpi ? queries.dpi(window) : platformWindowDpi(window);
}

} // namespace VarnossQZ
