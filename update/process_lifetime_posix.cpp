#include "update/process_lifetime.h"

// Present only in builds with the address sanitizer's leak checker.
extern "C" void __lsan_ignore_object(const void* object) __attribute__((weak));

namespace VarnossQZ {

void keepForLifeOfProcess(const void* object)
{
    if (__lsan_ignore_object != nullptr)
        __lsan_ignore_object(object);
}

} // namespace VarnossQZ
