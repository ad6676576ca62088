#pragma once
// The detector's three envelopes on two lanes in SSE2 or four in AVX: every lane does the
// operations of envelopeStep and TransientDetector::step in the same order, so it gives their
// numbers exactly.

#include <immintrin.h>

namespace VarnossQZ {

inline __m128d selectPair(__m128d mask, __m128d yes, __m128d no)
{
    return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
}

// envelopeStep on two lanes.
inline __m128d envelopePair(__m128d current, __m128d target, __m128d rising, __m128d falling)
{
    const __m128d c = selectPair(_mm_cmplt_pd(current, target), rising, falling);
    const __m128d next = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(current, target), c), target);
    return _mm_and_pd(_mm_cmpge_pd(next, _mm_set1_pd(1e-30)), next);
}

// The envelopes of a detector's lanes and the coefficients they follow with.
struct EnvelopesPair {
    __m128d fast, slow, hold;
};
struct CoefficientsPair {
    __m128d rise, fall, attack, sustain;
};

// One step toward the window's peak: the hold falls with the sustain time only while no
// transient is under way (fast above slow by 3 dB and at least the threshold).
inline EnvelopesPair stepEnvelopesPair(const EnvelopesPair& e, __m128d peak, const CoefficientsPair& k,
                                       __m128d threshold)
{
    EnvelopesPair next;
    next.fast = envelopePair(e.fast, peak, k.rise, k.fall);
    next.slow = envelopePair(e.slow, peak, k.attack, k.fall);
    const __m128d transient = _mm_and_pd(_mm_cmpgt_pd(next.fast, _mm_mul_pd(next.slow, _mm_set1_pd(1.4125375446227544))),
                                         _mm_cmpge_pd(next.fast, threshold));
    next.hold = envelopePair(e.hold, peak, k.rise, selectPair(transient, k.rise, k.sustain));
    return next;
}

[[gnu::always_inline]] __attribute__((target("avx"))) inline __m256d selectQuad(__m256d mask, __m256d yes,
                                                                                __m256d no)
{
    return _mm256_or_pd(_mm256_and_pd(mask, yes), _mm256_andnot_pd(mask, no));
}

// envelopeStep on four lanes.
[[gnu::always_inline]] __attribute__((target("avx"))) inline __m256d envelopeQuad(__m256d current, __m256d target,
                                                                                  __m256d rising, __m256d falling)
{
    const __m256d c = selectQuad(_mm256_cmp_pd(current, target, _CMP_LT_OQ), rising, falling);
    const __m256d next = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(current, target), c), target);
    return _mm256_and_pd(_mm256_cmp_pd(next, _mm256_set1_pd(1e-30), _CMP_GE_OQ), next);
}

struct EnvelopesQuad {
    __m256d fast, slow, hold;
};
struct CoefficientsQuad {
    __m256d rise, fall, attack, sustain;
};

// stepEnvelopesPair on four lanes.
[[gnu::always_inline]] __attribute__((target("avx"))) inline EnvelopesQuad stepEnvelopesQuad(
    const EnvelopesQuad& e, __m256d peak, const CoefficientsQuad& k, __m256d threshold)
{
    EnvelopesQuad next;
    next.fast = envelopeQuad(e.fast, peak, k.rise, k.fall);
    next.slow = envelopeQuad(e.slow, peak, k.attack, k.fall);
    const __m256d transient = _mm256_and_pd(
        _mm256_cmp_pd(next.fast, _mm256_mul_pd(next.slow, _mm256_set1_pd(1.4125375446227544)), _CMP_GT_OQ),
        _mm256_cmp_pd(next.fast, threshold, _CMP_GE_OQ));
    next.hold = envelopeQuad(e.hold, peak, k.rise, selectQuad(transient, k.rise, k.sustain));
    return next;
}

}  // namespace VarnossQZ
