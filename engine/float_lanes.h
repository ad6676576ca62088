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

}  // namespace VarnossQZ
