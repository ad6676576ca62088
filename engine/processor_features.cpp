#include "engine/processor_features.h"

namespace VarnossQZ {

bool processorHasAvx()
{
    // The compiler's check also asks whether the system saves the wide registers. The explicit
    // initialisation makes it right even when the first engine is built by a static constructor.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return has;
}

}  // namespace VarnossQZ
