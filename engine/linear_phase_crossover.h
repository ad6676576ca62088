#pragma once
// Linear-phase band split: every band but the highest is a symmetric FIR whose magnitude
// follows the fourth-order Linkwitz-Riley responses; the highest band is the delayed input
// minus the others, so the bands always sum to the delayed input. The FIRs run as a uniformly
// partitioned overlap-save FFT convolution, one block at a time.

#include <cstdint>
#include <vector>

#include <emmintrin.h>

#include "engine/aligned_float_buffer.h"
#include "engine/minimum_phase_crossover.h"

namespace qzfft {
struct Setup;
}

namespace VarnossQZ {

double lowPassMagnitude(double frequency, double crossoverHz);
double highPassMagnitude(double frequency, double crossoverHz);
double bandMagnitude(int band, int bandCount, const double* frequencies, double frequency);

class LinearPhaseCrossover {
public:
    LinearPhaseCrossover();
    ~LinearPhaseCrossover();
    LinearPhaseCrossover(const LinearPhaseCrossover&) = delete;
    LinearPhaseCrossover& operator=(const LinearPhaseCrossover&) = delete;

    // Sizes, FFT setups, buffers, window and kernels for a rate; ends with reset.
    void setup(double sampleRate, int firLength, int partitionSize);
    // Takes effect at the next block, or at once through reset.
    void setFrequencies(int bandCount, const double* frequencies);
    // One stereo sample in; out[2 * band + channel] for bandCount bands, lowest first.
    void processSample(const double in[2], double out[]);
    // n stereo samples: in[2 j] left, in[2 j + 1] right; sample j's bands go to
    // out[j * stride + 2 * band + channel] (stride >= 2 * bandCount). Exactly n calls of processSample.
    // in and out do not overlap.
    void processChunk(const double* in, int n, double* out, int stride);
    void reset();
    // Whether the convolution and the transforms run eight lanes at a time in AVX; it can be
    // turned off (and on again where the processor has it). The output is the same either way.
    void setWideInstructions(bool on);
    bool wideInstructions() const { return wide_; }

    // Latency of the crossover the multiband section sets up for a rate.
    static int linearPhaseLatency(double sampleRate);

    bool ready() const { return ready_; }
    int latency() const { return partitionSize_ + firCentre_; }
    int bandCount() const { return bandCount_; }
    int partitionSize() const { return partitionSize_; }
    const double* frequencies() const { return frequencies_; }

private:
    // Anything not finite (|x| beyond the largest double, or NaN) enters as 0.
    static __m128d finiteInput(const double in[2]);
    // count samples from place `first` of the block: the lower bands (out of line, for the
    // band count at hand) and the delayed input minus their sum, the inputs then taking the
    // delayed inputs' places in the line.
    void runThrough(int first, int count, double* line, const double* in, double* out, int stride) const;
    void sampleOutput(int index, const double* dry, double* out) const;
    void advance();
    void finishBlock();
    void processBlock();
    void designKernels(int set);
    void destroySetups();

    double sampleRate_ = 48000.0;
    bool ready_ = false;
    bool wide_ = false;
    int partitionSize_ = 512;
    int firLength_ = 4096;
    int fftSize_ = 1024;
    int partitionCount_ = 8;
    int designSize_ = 8192;
    int firCentre_ = 2047;
    int bandCount_ = 3;
    double frequencies_[kMaxCrossovers] = {200.0, 2000.0, 6000.0, 9000.0, 12000.0, 15000.0, 18000.0};

    qzfft::Setup* blockSetup_ = nullptr;
    qzfft::Setup* designSetup_ = nullptr;

    AlignedFloatBuffer inputBuffers_[2];
    // Per channel the recent input spectra, blocked, every one twice (see processBlock).
    AlignedFloatBuffer spectrumHistory_[2];
    std::vector<double> dryLine_;  // the inputs, left and right side by side
    int dryLength_ = 0;            // in samples
    // Per band, the block's samples left and right side by side; the outputs are worked out from
    // these and the delay line as they are handed out.
    std::vector<float> bandOutputs_[kMaxCrossovers];
    const float* bandData_[kMaxCrossovers] = {};  // bandOutputs_' data, for the output loops
    AlignedFloatBuffer kernels_[2][kMaxCrossovers];  // per set and band, the partitions' spectra blocked
    AlignedFloatBuffer accumulator_;          // the spectrum sums of every band and channel
    AlignedFloatBuffer previousAccumulator_;  // one transform per channel
    AlignedFloatBuffer workArea_;
    AlignedFloatBuffer impulse_;
    AlignedFloatBuffer designSpectrum_;
    AlignedFloatBuffer freshSpectrum_;  // a block's or a kernel partition's spectrum, before blocking
    std::vector<double> window_;
    std::vector<double> binFrequencies_;    // Hz of every design bin
    std::vector<double> highPassProducts_;  // per design bin, while designing band by band

    int currentSet_ = 0;
    int setBandCount_[2] = {0, 0};
    bool kernelsDirty_ = false;
    bool sameBandCount_ = false;
    int historyPos_ = 0;
    int blockPos_ = 0;
    int dryPos_ = 0;
};

inline __m128d LinearPhaseCrossover::finiteInput(const double in[2])
{
    const __m128d raw = _mm_loadu_pd(in);
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), raw);
    return _mm_and_pd(raw, _mm_cmple_pd(magnitude, _mm_set1_pd(1.7976931348623157e308)));
}

inline void LinearPhaseCrossover::advance()
{
    ++blockPos_;
    if (++dryPos_ >= dryLength_)
        dryPos_ = 0;
    if (blockPos_ >= partitionSize_)
        finishBlock();
}

inline void LinearPhaseCrossover::processSample(const double in[2], double out[])
{
    if (dryLine_.empty()) {
        // Never set up: nothing to delay with.
        for (int i = 0; i < 2 * bandCount_; ++i)
            out[i] = 0.0;
        return;
    }
    // The place of the delay line is read before the new input takes it.
    double* line = dryLine_.data() + 2 * static_cast<std::size_t>(dryPos_);
    const __m128d x = finiteInput(in);
    sampleOutput(blockPos_, line, out);
    _mm_storeu_pd(line, x);
    advance();
}

}  // namespace VarnossQZ
