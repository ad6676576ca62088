#pragma once
// The per-bin and per-sample loops of one spectral frame, four values at a time, or eight in AVX
// when `wide` is set (only where the processor has it). Spectra are in the ordered layout: DC and
// Nyquist in [0] and [1], then re and im of bins 1 .. N/2 - 1. Every value gets the same
// operations in the same order in either width.

namespace VarnossQZ {

// out[i] = a[i] * b[i]
void multiplyFrame(const float* a, const float* b, float* out, int count, bool wide);

// row[k] = |X(k)| for k = 0 .. half; with a second spectrum, sqrt(|L(k)|^2 + |R(k)|^2).
void frameMagnitudes(const float* left, const float* right, int half, float* row, bool wide);

// Every bin of the spectrum times its gain (gains for bins 0 .. half).
void applyBinGains(const float* spectrum, const float* gains, int half, float* out, bool wide);

// sum[i] += window[i] * frame[i] * scale; count a multiple of eight.
void overlapAdd(const float* window, const float* frame, float scale, float* sum, int count, bool wide);

struct MaskGains {
    float sensitivity;  // applied to the tonal estimate's power
    float tonal;        // the gains of a wholly tonal and a wholly transient bin
    float transient;
};

// From the tonal and transient estimates of every bin: the transient mask p^2 / (k h^2 + p^2)
// (0 where that sum is tiny) and the gain between the tonal and the transient one.
void masksAndGains(const float* tonal, const float* transient, int bins, const MaskGains& g, float* masks,
                   float* gains, bool wide);

// The same with every bin's tonal estimate completed from its bounds on the way, the nine-frame
// median min(max(x, lower), upper): the bits of completeTimeMedians, then masksAndGains.
void boundedMasksAndGains(const float* lower, const float* upper, const float* x, const float* transient, int bins,
                          const MaskGains& g, float* masks, float* gains, bool wide);

}  // namespace VarnossQZ
