#pragma once
// The spectral splitter's per-sample moves for a run of samples at once: the dry pair through its
// delay line, the wet pair into the input rings and the finished hop out in its place. A run
// wraps no ring and crosses no frame; every sample gets the operations of the one-sample step.

namespace VarnossQZ {

struct SpectralRun {
    double* wetL;  // in place: in, the samples to split; out, the processed ones
    double* wetR;
    double* dryL;  // in place: in, the dry samples; out, the delayed ones
    double* dryR;
    double* dryLine;        // left and right side by side, at the run's first place
    float* ringL;           // the input rings at the run's first place
    float* ringR;
    const float* output;    // the hop being read out, left and right side by side, likewise
};

// count samples, four at a time in AVX when `wide` is set (only where the processor has it).
void moveSpectralRun(const SpectralRun& run, int count, bool wide);

}  // namespace VarnossQZ
