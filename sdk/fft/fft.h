#pragma once
// Single-precision real FFT for power-of-two sizes 32..32768.
//
// Transforms are unnormalised: forward then backward multiplies by the size.
// The ordered layout holds DC at [0], Nyquist at [1], then re/im of bins 1..N/2-1 at [2k], [2k+1].
// The internal layout is this library's own, read only by the functions here that take spectra
// "in internal order".
// Input and output may be the same buffer. Buffers should be 64-byte aligned (alignedMalloc);
// any float alignment works, at no cost on current processors.
// Nothing allocates after createRealSetup.

#include <cstddef>

namespace qzfft {

struct Setup;

enum class Direction { Forward, Backward };

// Null when the size is not supported (not a power of two in range) or memory is short.
Setup* createRealSetup(int size);
void destroySetup(Setup* setup);
int setupSize(const Setup* setup);

// work: at least `size` floats, or null to use the setup's own scratch (then one setup
// must not be used by two threads at once). A work area that overlaps input or output is
// not used either; the setup's own scratch stands in for it.
// wide: eight lanes at a time in AVX where the passes are long enough; only where the processor
// has it. The results are the same bits either way.
void transform(const Setup* setup, const float* input, float* output, float* work, Direction direction,
               bool wide = false);
void transformOrdered(const Setup* setup, const float* input, float* output, float* work, Direction direction,
                      bool wide = false);

// The second halves of the backward transforms of two spectra in internal order, as overlap-save
// keeps them: samples size/2 .. size - 1 of each, left and right side by side, into `halves`
// (size floats, apart from both spectra). The numbers are those of transform(..., Backward).
// Both spectra are used as work space: their contents are lost. work: as for transform.
void backwardSecondHalves(const Setup* setup, float* left, float* right, float* halves, float* work,
                          bool wide = false);

// ab += scaling * (a * b), spectra in internal order (DC and Nyquist are two real products).
void zconvolveAccumulate(const Setup* setup, const float* a, const float* b, float* ab, float scaling);

// The sums of a uniformly partitioned convolution, spectra in internal order: for every kernel
// j < kernelCount, sums[j] = the sum over p = 0 .. count - 1, in that order, of
// scaling * (spectra[p] * partition p of kernel j), which starts at kernels[j] + p * size.
// The same numbers as clearing sums[j] and calling zconvolveAccumulate for p = 0, 1, ...
// wide: eight lanes at a time in AVX; only where the processor has it.
void zconvolveSums(const Setup* setup, const float* const spectra[], int count, const float* const kernels[],
                   int kernelCount, float* const sums[], float scaling, bool wide);

// Blocked layout, for partitioned convolution: the bins in groups of eight. In a buffer of `slots`
// spectra, group g holds for every slot the real parts of bins 8g .. 8g + 7, then their imaginary
// parts (16 floats), slot after slot; DC and Nyquist keep the first real and the first imaginary
// place. A buffer of s slots takes size * s floats. toBlocks puts a spectrum in internal order into
// one slot, and into alsoSlot as well unless that is negative. wide: as for transform.
void toBlocks(const Setup* setup, const float* spectrum, float* blocks, int slots, int slot, int alsoSlot = -1,
              bool wide = false);

// zconvolveSums over blocked spectra and kernels, with its numbers: spectrum p is slot
// newestSlot - p of `history` (historySlots slots, count - 1 <= newestSlot < historySlots), and
// partition p of kernel j is slot count - 1 - p of kernels[j] (count slots; both run backwards, so
// one offset steps through both). The sums come out in internal order.
void zconvolveSumsBlocked(const Setup* setup, const float* history, int historySlots, int newestSlot, int count,
                          const float* const kernels[], int kernelCount, float* const sums[], float scaling, bool wide);

// 64-byte aligned; null on failure. alignedFree(nullptr) does nothing.
void* alignedMalloc(std::size_t bytes);
void alignedFree(void* pointer);

}  // namespace qzfft
