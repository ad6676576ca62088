/*
 * Null text is skipped, and stdout is flushed at once so that unfinished lines show.
 */
#include "sdk/vst3/debug_output.h"

#include <cstdio>

namespace Steinberg {

void debugPrint(const char8* text)
{
    if (text) {
        std::fputs(text, stdout);
        std::fflush(stdout);
    }
}

void debugError(const char8* text)
{
    if (text)
        std::fputs(text, stderr);
}

} // namespace Steinberg
