#include "sdk/vst3/fuid.h"

#include <cstdio>
#include <random>

namespace Steinberg {

bool FUID::generate()
{
    std::random_device device;
    for (int i = 0; i < 16; i += 4) {
        uint32 word = device();
        std::memcpy(data + i, &word, 4);
    }
    return true;
}

void debugPrint(const char8* text)
{
    if (text) {
        std::fputs(text, stdout);
        std::fflush(stdout);
    }
}

} // namespace Steinberg
