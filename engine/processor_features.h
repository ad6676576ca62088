#pragma once
// What the processor offers beyond the SSE2 baseline, asked once at run time.

namespace VarnossQZ {

// AVX with the operating system saving its registers.
bool processorHasAvx();

}  // namespace VarnossQZ
