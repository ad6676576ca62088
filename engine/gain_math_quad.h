#pragma once
// The gain computation's four-lane steps in AVX (log10, exp, ratios in dB, limits), shared by the
// full-band block form and the band gains. Each lane gives exactly what the two-lane forms of
// engine/vector_math.h give; only for functions built for AVX.

#include "engine/gain_computation.h"

#include <immintrin.h>

namespace VarnossQZ {

// Masks here are whole-lane compare results, so one blend picks as and/andnot/or would. Written
// out, as the compiler turns the blend intrinsic into a lane-by-lane sign test where it lacks
// 256-bit integer compares.
[[gnu::always_inline]] __attribute__((target("avx"))) inline __m256d select4(__m256d mask, __m256d yes, __m256d no)
{
    __m256d picked;
    asm("vblendvpd %3, %2, %1, %0" : "=x"(picked) : "x"(no), "x"(yes), "x"(mask));
    return picked;
}

[[gnu::always_inline]] __attribute__((target("avx"))) inline __m256d all4(double v) { return _mm256_set1_pd(v); }

// log10Pair on four lanes: the same operations in the same order. The mantissa is masked in
// all four lanes at once; the exponent fields (the high words, taken side by side) convert
// exactly, as the two-lane form's 2^52 trick does.
[[gnu::always_inline]] __attribute__((target("avx"))) inline __m256d log10Quad(__m256d x)
{
    const __m256d mantissaMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x000FFFFFFFFFFFFF));
    __m256d m = _mm256_or_pd(_mm256_and_pd(x, mantissaMask), all4(1.0));
    const __m128 low = _mm_castpd_ps(_mm256_castpd256_pd128(x));
    const __m128 high = _mm_castpd_ps(_mm256_extractf128_pd(x, 1));
    const __m128i highWords = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
    __m256d k = _mm256_sub_pd(_mm256_cvtepi32_pd(_mm_srli_epi32(highWords, 20)), all4(1023.0));

    // m * 1.0 is m: the larger half of the range alone is scaled.
    const __m256d large = _mm256_cmp_pd(m, all4(1.4142135623730951), _CMP_GT_OQ);
    m = select4(large, _mm256_mul_pd(m, all4(0.5)), m);
    k = _mm256_add_pd(k, _mm256_and_pd(large, all4(1.0)));

    const __m256d f = _mm256_sub_pd(m, all4(1.0));
    const __m256d s = _mm256_div_pd(f, _mm256_add_pd(all4(2.0), f));
    const __m256d z = _mm256_mul_pd(s, s);
    const __m256d w = _mm256_mul_pd(z, z);
    const __m256d t1 = _mm256_mul_pd(
        w, _mm256_add_pd(all4(3.999999999940941908e-01),
                         _mm256_mul_pd(w, _mm256_add_pd(all4(2.222219843214978396e-01),
                                                        _mm256_mul_pd(w, all4(1.531383769920937332e-01))))));
    const __m256d t2 = _mm256_mul_pd(
        z, _mm256_add_pd(
               all4(6.666666666666735130e-01),
               _mm256_mul_pd(w, _mm256_add_pd(all4(2.857142874366239149e-01),
                                              _mm256_mul_pd(w, _mm256_add_pd(all4(1.818357216161805012e-01),
                                                                             _mm256_mul_pd(w, all4(1.479819860511658591e-01))))))));
    const __m256d r = _mm256_add_pd(t2, t1);
    const __m256d halfSquare = _mm256_mul_pd(_mm256_mul_pd(all4(0.5), f), f);
    const __m256d logM = _mm256_sub_pd(f, _mm256_sub_pd(halfSquare, _mm256_mul_pd(s, _mm256_add_pd(halfSquare, r))));

    const __m256d tail = _mm256_add_pd(_mm256_mul_pd(k, all4(3.69423907715893078616e-13)),
                                       _mm256_mul_pd(logM, all4(4.34294481903251816668e-01)));
    return _mm256_add_pd(_mm256_mul_pd(k, all4(3.01029995663611771306e-01)), tail);
}

// expPair on four lanes: the same operations in the same order, 2^k built per half in SSE2.
[[gnu::always_inline]] __attribute__((target("avx"))) inline __m256d expQuad(__m256d x)
{
    const __m256d roundingShift = all4(6755399441055744.0);
    const __m256d shifted = _mm256_add_pd(_mm256_mul_pd(x, all4(1.44269504088896338700e+00)), roundingShift);
    const __m256d k = _mm256_sub_pd(shifted, roundingShift);
    const __m256d hi = _mm256_sub_pd(x, _mm256_mul_pd(k, all4(6.93147180369123816490e-01)));
    const __m256d lo = _mm256_mul_pd(k, all4(1.90821492927058770002e-10));
    const __m256d r = _mm256_sub_pd(hi, lo);
    const __m256d t = _mm256_mul_pd(r, r);
    const __m256d p = _mm256_add_pd(
        all4(1.66666666666666019037e-01),
        _mm256_mul_pd(t, _mm256_add_pd(all4(-2.77777777770155933842e-03),
                                       _mm256_mul_pd(t, _mm256_add_pd(all4(6.61375632143793436117e-05),
                                                                      _mm256_mul_pd(t, _mm256_add_pd(all4(-1.65339022054652515390e-06),
                                                                                                     _mm256_mul_pd(t, all4(4.13813679705723846039e-08)))))))));
    const __m256d c = _mm256_sub_pd(r, _mm256_mul_pd(t, p));
    const __m256d y = _mm256_sub_pd(
        all4(1.0), _mm256_sub_pd(_mm256_sub_pd(lo, _mm256_div_pd(_mm256_mul_pd(r, c), _mm256_sub_pd(all4(2.0), c))), hi));

    const __m128i bias = _mm_set_epi32(0, 1023, 0, 1023);
    const __m128i shiftBits = _mm_castpd_si128(_mm_set1_pd(6755399441055744.0));
    const __m128i kLow = _mm_sub_epi64(_mm_castpd_si128(_mm256_castpd256_pd128(shifted)), shiftBits);
    const __m128i kHigh = _mm_sub_epi64(_mm_castpd_si128(_mm256_extractf128_pd(shifted, 1)), shiftBits);
    const __m256d scale = _mm256_insertf128_pd(
        _mm256_castpd128_pd256(_mm_castsi128_pd(_mm_slli_epi64(_mm_add_epi64(kLow, bias), 52))),
        _mm_castsi128_pd(_mm_slli_epi64(_mm_add_epi64(kHigh, bias), 52)), 1);
    return _mm256_mul_pd(y, scale);
}

// atLeast on four lanes: the larger of x and the floor, the floor where x is NaN, as max does.
[[gnu::always_inline]] __attribute__((target("avx"))) inline __m256d atLeastQuad(__m256d x, __m256d floor)
{
    return _mm256_max_pd(x, floor);
}

[[gnu::always_inline]] __attribute__((target("avx"))) inline __m256d limitGainDbQuad(__m256d db)
{
    const __m256d clamped = _mm256_min_pd(_mm256_max_pd(db, all4(-24.0)), all4(24.0));
    return _mm256_and_pd(_mm256_cmp_pd(db, db, _CMP_ORD_Q), clamped);
}

// limitGainDbQuad of a value that cannot be NaN (a sum of two limited gains).
[[gnu::always_inline]] __attribute__((target("avx"))) inline __m256d limitNumberDbQuad(__m256d db)
{
    return _mm256_min_pd(_mm256_max_pd(db, all4(-24.0)), all4(24.0));
}

// 20 log10(ratio) above 1, else 0. An infinite ratio gives +inf, as the library's log10 does.
// Lanes at or below 1 (or NaN) go through the log as they are: it only does arithmetic on the
// mantissa in [1, 2) and the exponent, so any bits are harmless there, and the lane is dropped
// after.
[[gnu::always_inline]] __attribute__((target("avx"))) inline __m256d ratioDbQuad(__m256d ratio)
{
    const __m256d above = _mm256_cmp_pd(ratio, all4(1.0), _CMP_GT_OQ);
    const __m256d db = _mm256_and_pd(above, _mm256_mul_pd(all4(20.0), log10Quad(ratio)));
    const __m256d infinite = _mm256_cmp_pd(ratio, all4(1.7976931348623157e308), _CMP_GT_OQ);
    return select4(infinite, all4(__builtin_inf()), db);
}

}  // namespace VarnossQZ
