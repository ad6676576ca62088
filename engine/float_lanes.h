#pragma once
// Four floats (SSE2) or eight (AVX) through the compiler's vector types, for loops written once
// for both widths. The eight-lane code is inlined into functions built for AVX, so its values never
// cross a call; the warning about their passing convention does not apply.

#include <cstring>

#pragma GCC diagnostic ignored "-Wpsabi"

namespace VarnossQZ {

using Four = float __attribute__((vector_size(16)));
using Eight = float __attribute__((vector_size(32)));

template <class V>
constexpr int lanesOf = static_cast<int>(sizeof(V) / sizeof(float));

template <class V>
[[gnu::always_inline]] inline V loadLanes(const float* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V>
[[gnu::always_inline]] inline void storeLanes(float* p, V v)
{
    std::memcpy(p, &v, sizeof v);
}

// Every lane x.
template <class V>
[[gnu::always_inline]] inline V splat(float x)
{
    V v;
    for (int i = 0; i < lanesOf<V>; ++i)
        v[i] = x;
    return v;
}

// The even and the odd lanes of two vectors, one after the other.
[[gnu::always_inline]] inline Four evens(Four lo, Four hi) { return __builtin_shufflevector(lo, hi, 0, 2, 4, 6); }
[[gnu::always_inline]] inline Four odds(Four lo, Four hi) { return __builtin_shufflevector(lo, hi, 1, 3, 5, 7); }
[[gnu::always_inline]] inline Eight evens(Eight lo, Eight hi)
{
    return __builtin_shufflevector(lo, hi, 0, 2, 4, 6, 8, 10, 12, 14);
}
[[gnu::always_inline]] inline Eight odds(Eight lo, Eight hi)
{
    return __builtin_shufflevector(lo, hi, 1, 3, 5, 7, 9, 11, 13, 15);
}

}  // namespace VarnossQZ
