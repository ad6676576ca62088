#pragma once
// Objects that live until the process ends, even when the module that made them is unloaded
// first.

namespace VarnossQZ {

// Tells a leak checker, when the build has one, that the object is meant to outlive the
// module whose static data holds the only pointer to it.
void keepForLifeOfProcess(const void* object);

} // namespace VarnossQZ
