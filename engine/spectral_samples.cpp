/*
 * Trades one run of stereo samples with the buffers of a spectral stage, in place. Each dry pair,
 * cleared of non-finite values, takes a slot of the interleaved delay line while the pair that
 * slot held goes back to the dry buffers. Each wet pair is narrowed to float into the two rings,
 * and interleaved float output then replaces it. The fours, twos and single-sample steps do the
 * same work and hand on the index reached. Indices run straight from 0 to count with no wrapping,
 * so the caller must pass a run that stays contiguous in every buffer.
 */
#include "engine/spectral_samples.h"

#include <immintrin.h>

namespace VarnossQZ {

namespace {

constexpr double kLargest = 1.7976931348623157e308;

// Anything not finite (|x| beyond the largest double, or NaN) becomes 0.
inline __m128d finiteTwo(__m128d x)
{
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), x);
    // A comparison with NaN is false, so its mask is all zeros and the AND leaves +0.0; a finite
    // value meets all ones and keeps its exact bits, the sign of zero included.
    return _mm_and_pd(x, _mm_cmple_pd(magnitude, _mm_set1_pd(kLargest)));
}

__attribute__((target("avx"), always_inline)) inline __m256d finiteFour(__m256d x)
{
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
    return _mm256_and_pd(x, _mm256_cmp_pd(magnitude, _mm256_set1_pd(kLargest), _CMP_LE_OS));
}

// Sample i alone.
inline void moveOne(const SpectralRun& r, int i)
{
    const __m128d dry = finiteTwo(_mm_loadh_pd(_mm_load_sd(r.dryL + i), r.dryR + i));
    const __m128d wet = finiteTwo(_mm_loadh_pd(_mm_load_sd(r.wetL + i), r.wetR + i));
    double* line = r.dryLine + 2 * i;
    // The held pair must be loaded before the store below overwrites its slot.
    const __m128d delayed = _mm_loadu_pd(line);
    _mm_storeu_pd(line, dry);
    _mm_storel_pd(r.dryL + i, delayed);
    _mm_storeh_pd(r.dryR + i, delayed);
    const __m128 in = _mm_cvtpd_ps(wet);
    _mm_store_ss(r.ringL + i, in);
    _mm_store_ss(r.ringR + i, _mm_shuffle_ps(in, in, _MM_SHUFFLE(1, 1, 1, 1)));
    // Loads eight bytes, just the L and R floats of this sample, so nothing past the pair is read.
    const __m128d processed = _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(r.output + 2 * i))));
    _mm_storel_pd(r.wetL + i, processed);
    _mm_storeh_pd(r.wetR + i, processed);
}

// Pairs of samples from `from`; returns the first sample left over.
int moveTwos(const SpectralRun& run, int from, int count)
{
    const SpectralRun r = run;  // a copy the stores cannot reach, so the pointers stay in registers
    int i = from;
    for (; i + 2 <= count; i += 2) {
        const __m128d dl = finiteTwo(_mm_loadu_pd(r.dryL + i));
        const __m128d dr = finiteTwo(_mm_loadu_pd(r.dryR + i));
        const __m128d wl = finiteTwo(_mm_loadu_pd(r.wetL + i));
        const __m128d wr = finiteTwo(_mm_loadu_pd(r.wetR + i));
        double* line = r.dryLine + 2 * i;
        const __m128d first = _mm_loadu_pd(line);
        const __m128d second = _mm_loadu_pd(line + 2);
        _mm_storeu_pd(line, _mm_unpacklo_pd(dl, dr));
        _mm_storeu_pd(line + 2, _mm_unpackhi_pd(dl, dr));
        _mm_storeu_pd(r.dryL + i, _mm_unpacklo_pd(first, second));
        _mm_storeu_pd(r.dryR + i, _mm_unpackhi_pd(first, second));
        // The conversion leaves two floats in the low half, and only that half is stored, so ring
        // places from i + 2 on stay untouched.
        _mm_storel_pi(reinterpret_cast<__m64*>(r.ringL + i), _mm_cvtpd_ps(wl));
        _mm_storel_pi(reinterpret_cast<__m64*>(r.ringR + i), _mm_cvtpd_ps(wr));
        const __m128 out = _mm_loadu_ps(r.output + 2 * i);  // L0 R0 L1 R1
        const __m128d lo = _mm_cvtps_pd(out);
        const __m128d hi = _mm_cvtps_pd(_mm_movehl_ps(out, out));
        _mm_storeu_pd(r.wetL + i, _mm_unpacklo_pd(lo, hi));
        _mm_storeu_pd(r.wetR + i, _mm_unpackhi_pd(lo, hi));
    }
    return i;
}

__attribute__((target("avx"))) int moveFours(const SpectralRun& run, int count)
{
    const SpectralRun r = run;  // as above
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d dl = finiteFour(_mm256_loadu_pd(r.dryL + i));
        const __m256d dr = finiteFour(_mm256_loadu_pd(r.dryR + i));
        const __m256d wl = finiteFour(_mm256_loadu_pd(r.wetL + i));
        const __m256d wr = finiteFour(_mm256_loadu_pd(r.wetR + i));
        double* line = r.dryLine + 2 * i;
        const __m256d first = _mm256_loadu_pd(line);       // L0 R0 L1 R1
        const __m256d second = _mm256_loadu_pd(line + 4);  // L2 R2 L3 R3
        // AVX unpacks within each 128-bit half, which pairs samples 0 with 2 and 1 with 3; the
        // permutes then join the low halves (0x20) and the high halves (0x31) to restore time
        // order.
        const __m256d evenPairs = _mm256_unpacklo_pd(dl, dr);  // L0 R0 L2 R2
        const __m256d oddPairs = _mm256_unpackhi_pd(dl, dr);   // L1 R1 L3 R3
        _mm256_storeu_pd(line, _mm256_permute2f128_pd(evenPairs, oddPairs, 0x20));
        _mm256_storeu_pd(line + 4, _mm256_permute2f128_pd(evenPairs, oddPairs, 0x31));
        const __m256d even = _mm256_permute2f128_pd(first, second, 0x20);  // L0 R0 L2 R2
        const __m256d odd = _mm256_permute2f128_pd(first, second, 0x31);   // L1 R1 L3 R3
        _mm256_storeu_pd(r.dryL + i, _mm256_unpacklo_pd(even, odd));
        _mm256_storeu_pd(r.dryR + i, _mm256_unpackhi_pd(even, odd));
        _mm_storeu_ps(r.ringL + i, _mm256_cvtpd_ps(wl));
        _mm_storeu_ps(r.ringR + i, _mm256_cvtpd_ps(wr));
        const __m128 o0 = _mm_loadu_ps(r.output + 2 * i);      // L0 R0 L1 R1
        const __m128 o1 = _mm_loadu_ps(r.output + 2 * i + 4);  // L2 R2 L3 R3
        // Picks places 0 and 2 of both registers, L0 L1 L2 L3; the next line takes 1 and 3 for the
        // right channel.
        _mm256_storeu_pd(r.wetL + i, _mm256_cvtps_pd(_mm_shuffle_ps(o0, o1, _MM_SHUFFLE(2, 0, 2, 0))));
        _mm256_storeu_pd(r.wetR + i, _mm256_cvtps_pd(_mm_shuffle_ps(o0, o1, _MM_SHUFFLE(3, 1, 3, 1))));
    }
    return i;
}

}  // namespace

void moveSpectralRun(const SpectralRun& run, int count, bool wide)
{
    // With count 7 and wide set, the fours take samples 0 to 3, the twos 4 and 5, and moveOne
    // sample 6.
    int i = wide ? moveFours(run, count) : 0;
    i = moveTwos(run, i, count);
    for (; i < count; ++i)
        moveOne(run, i);
}

}  // namespace VarnossQZ
