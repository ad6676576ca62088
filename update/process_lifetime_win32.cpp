/*
 * Does nothing, as this build tells no leak checker about the object.
 */
#include "update/process_lifetime.h"

namespace VarnossQZ {

void keepForLifeOfProcess(const void*) {}

} // namespace VarnossQZ
