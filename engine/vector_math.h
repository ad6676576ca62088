#pragma once
// log10 and exp of two doubles at once in SSE2, for the per-sample gain computations. Both are
// within two units in the last place of the C library's results over the ranges they are used
// for: log10 of positive normal numbers, exp of arguments within +-700.

#include <emmintrin.h>

namespace VarnossQZ {

// log10 of each lane; lanes must be positive, finite and normal.
inline __m128d log10Pair(__m128d x)
{
    // x = 2^k * m with m in [sqrt(1/2), sqrt(2)), then log(m) = log(1 + f) by the classic
    // s = f / (2 + f) series: log(1 + f) = f - f^2/2 + s (f^2/2 + R(s^2)).
    const __m128i bits = _mm_castpd_si128(x);
    const __m128i exponent = _mm_srli_epi64(bits, 52);
    const __m128i mantissaMask = _mm_set_epi32(0x000FFFFF, -1, 0x000FFFFF, -1);
    const __m128i one = _mm_set_epi32(0x3FF00000, 0, 0x3FF00000, 0);
    __m128d m = _mm_castsi128_pd(_mm_or_si128(_mm_and_si128(bits, mantissaMask), one));

    // The biased exponent as a double: its bits placed under the exponent of 2^52.
    const __m128d twoTo52 = _mm_set1_pd(4503599627370496.0);
    __m128d k = _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(exponent, _mm_castpd_si128(twoTo52))), twoTo52);
    k = _mm_sub_pd(k, _mm_set1_pd(1023.0));

    const __m128d large = _mm_cmpgt_pd(m, _mm_set1_pd(1.4142135623730951));
    m = _mm_mul_pd(m, _mm_or_pd(_mm_and_pd(large, _mm_set1_pd(0.5)), _mm_andnot_pd(large, _mm_set1_pd(1.0))));
    k = _mm_add_pd(k, _mm_and_pd(large, _mm_set1_pd(1.0)));

    const __m128d f = _mm_sub_pd(m, _mm_set1_pd(1.0));
    const __m128d s = _mm_div_pd(f, _mm_add_pd(_mm_set1_pd(2.0), f));
    const __m128d z = _mm_mul_pd(s, s);
    const __m128d w = _mm_mul_pd(z, z);
    const __m128d t1 = _mm_mul_pd(
        w, _mm_add_pd(_mm_set1_pd(3.999999999940941908e-01),
                      _mm_mul_pd(w, _mm_add_pd(_mm_set1_pd(2.222219843214978396e-01),
                                               _mm_mul_pd(w, _mm_set1_pd(1.531383769920937332e-01))))));
    const __m128d t2 = _mm_mul_pd(
        z, _mm_add_pd(_mm_set1_pd(6.666666666666735130e-01),
                      _mm_mul_pd(w, _mm_add_pd(_mm_set1_pd(2.857142874366239149e-01),
                                               _mm_mul_pd(w, _mm_add_pd(_mm_set1_pd(1.818357216161805012e-01),
                                                                        _mm_mul_pd(w, _mm_set1_pd(1.479819860511658591e-01))))))));
    const __m128d r = _mm_add_pd(t2, t1);
    const __m128d halfSquare = _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(0.5), f), f);
    const __m128d logM = _mm_sub_pd(f, _mm_sub_pd(halfSquare, _mm_mul_pd(s, _mm_add_pd(halfSquare, r))));

    // log10(x) = k log10(2) + log(m) / ln(10), log10(2) split so that k times its head is exact.
    const __m128d tail = _mm_add_pd(_mm_mul_pd(k, _mm_set1_pd(3.69423907715893078616e-13)),
                                    _mm_mul_pd(logM, _mm_set1_pd(4.34294481903251816668e-01)));
    return _mm_add_pd(_mm_mul_pd(k, _mm_set1_pd(3.01029995663611771306e-01)), tail);
}

// exp of each lane; lanes must lie within +-700.
inline __m128d expPair(__m128d x)
{
    // x = k ln(2) + r with |r| <= ln(2)/2, exp(r) by the classic rational form, then 2^k.
    const __m128d roundingShift = _mm_set1_pd(6755399441055744.0);  // 1.5 * 2^52
    const __m128d shifted = _mm_add_pd(_mm_mul_pd(x, _mm_set1_pd(1.44269504088896338700e+00)), roundingShift);
    const __m128d k = _mm_sub_pd(shifted, roundingShift);
    const __m128d hi = _mm_sub_pd(x, _mm_mul_pd(k, _mm_set1_pd(6.93147180369123816490e-01)));
    const __m128d lo = _mm_mul_pd(k, _mm_set1_pd(1.90821492927058770002e-10));
    const __m128d r = _mm_sub_pd(hi, lo);
    const __m128d t = _mm_mul_pd(r, r);
    const __m128d p = _mm_add_pd(
        _mm_set1_pd(1.66666666666666019037e-01),
        _mm_mul_pd(t, _mm_add_pd(_mm_set1_pd(-2.77777777770155933842e-03),
                                 _mm_mul_pd(t, _mm_add_pd(_mm_set1_pd(6.61375632143793436117e-05),
                                                          _mm_mul_pd(t, _mm_add_pd(_mm_set1_pd(-1.65339022054652515390e-06),
                                                                                   _mm_mul_pd(t, _mm_set1_pd(4.13813679705723846039e-08)))))))));
    const __m128d c = _mm_sub_pd(r, _mm_mul_pd(t, p));
    const __m128d y = _mm_sub_pd(
        _mm_set1_pd(1.0),
        _mm_sub_pd(_mm_sub_pd(lo, _mm_div_pd(_mm_mul_pd(r, c), _mm_sub_pd(_mm_set1_pd(2.0), c))), hi));

    // 2^k from k's integer, which sits in the low bits of the shifted value.
    const __m128i kInteger = _mm_sub_epi64(_mm_castpd_si128(shifted), _mm_castpd_si128(roundingShift));
    const __m128i scaleBits = _mm_slli_epi64(_mm_add_epi64(kInteger, _mm_set_epi32(0, 1023, 0, 1023)), 52);
    return _mm_mul_pd(y, _mm_castsi128_pd(scaleBits));
}

}  // namespace VarnossQZ
