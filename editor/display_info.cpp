/*
 * Routes each display question to a replaceable function or, where that one is empty, to the
 * platform, so a test can fake the DPI alone and keep the real work area. One unlocked set serves
 * the whole process: replace it only while no other thread asks.
 */
#include "editor/display_info.h"

namespace VarnossQZ {

namespace {

DisplayQueries& currentQueries()
{
    static DisplayQueries queries;
    return queries;
}

} // namespace

void setDisplayQueries(DisplayQueries queries)
{
    currentQueries() = std::move(queries);
}

DisplayInfo displayUnderCursor()
{
    const DisplayQueries& queries = currentQueries();
    return queries.underCursor ? queries.underCursor() : platformDisplayUnderCursor();
}

void windowWorkArea(void* window, std::int32_t& width, std::int32_t& height)
{
    const DisplayQueries& queries = currentQueries();
    if (queries.workArea)
        queries.workArea(window, width, height);
    else
        platformWindowWorkArea(window, width, height);
}

std::uint32_t windowDpi(void* window)
{
    const DisplayQueries& queries = currentQueries();
    return queries.dpi ? queries.dpi(window) : platformWindowDpi(window);
}

} // namespace VarnossQZ
