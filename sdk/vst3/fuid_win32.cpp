/*
 * Takes a fresh id from CoCreateGuid; on any result but S_OK the old id stays unchanged.
 */
#include "sdk/vst3/fuid.h"

#include <objbase.h>
#include <windows.h>

namespace Steinberg {

bool FUID::generate()
{
    GUID guid;
    HRESULT result = CoCreateGuid(&guid);
    if (result != S_OK)
        return false;
    static_assert(sizeof(guid) == sizeof(data));
    std::memcpy(data, &guid, sizeof(data));
    return true;
}

} // namespace Steinberg
