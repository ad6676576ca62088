/*
 * Null text is skipped; warnings and ordinary text share the debugger's one output stream.
 */
#include "sdk/vst3/debug_output.h"

#include <windows.h>

namespace Steinberg {

void debugPrint(const char8* text)
{
    if (text)
        OutputDebugStringA(text);
}

void debugError(const char8* text)
{
    if (text)
        OutputDebugStringA(text);
}

} // namespace Steinberg
