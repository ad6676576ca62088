#include "engine/processor_features.h"

namespace VarnossQZ {

bool processorHasAvx()
{
    // The compiler's check also asks whether the system saves the wide registers.
    static const bool has = __builtin_cpu_supports("avx");
    return has;
}

}  // namespace VarnossQZ
