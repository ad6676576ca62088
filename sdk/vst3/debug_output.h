#pragma once
// Diagnostic text for developers: the debugger's output on Windows, the console elsewhere.

#include "sdk/vst3/types.h"

namespace Steinberg {

// Ordinary output (stdout on Linux).
void debugPrint(const char8* text);
// Warnings (stderr on Linux).
void debugError(const char8* text);

} // namespace Steinberg
