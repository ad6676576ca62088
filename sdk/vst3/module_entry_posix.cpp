#include "sdk/vst3/module_entry.h"

#include <dlfcn.h>

namespace Steinberg {

namespace Detail {
// On Linux only the dlopen handle given to the entry is known.
void* findOwnModuleHandle()
{
    return nullptr;
}
} // namespace Detail

std::string getModulePath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&getModulePath), &info) == 0 || !info.dli_fname)
        return {};
    return info.dli_fname;
}

} // namespace Steinberg
