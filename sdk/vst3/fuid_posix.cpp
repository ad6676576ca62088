/*
 * Fills the id with sixteen random bytes, four from each std::random_device draw.
 */
#include "sdk/vst3/fuid.h"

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

} // namespace Steinberg
