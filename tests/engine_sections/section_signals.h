#pragma once
// Signals shared by the section tests.

namespace VarnossQZ {

// Deterministic noise in -0.5..0.5; the seed advances by one step per sample.
inline double noise(unsigned& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / 16777216.0 - 0.5;
}

}  // namespace VarnossQZ
