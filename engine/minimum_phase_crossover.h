#pragma once
// Linkwitz-Riley fourth-order band split built from second-order sections, with allpass
// compensation so that the bands sum to the input through the allpasses of all crossovers.

#include <emmintrin.h>

namespace VarnossQZ {

// One second-order section, a0 normalised to 1. The defaults pass the signal unchanged.
struct SectionCoefficients {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

// Transposed direct form II state of one section for one channel.
struct SectionState {
    double s1 = 0.0;
    double s2 = 0.0;
};

// One step of a section; state values that are tiny or not a number are stored as 0.
double processSection(const SectionCoefficients& c, SectionState& s, double x);

// Writes count - 1 usable crossover frequencies to out: ascending, at least spacingOctaves
// apart, at most min(maxHz, 0.45 x rate), at least minHz (the floor wins last).
void sanitiseCrossovers(int count, const double* in, double* out, double sampleRate,
                        double minHz, double maxHz, double spacingOctaves);

// Butterworth (Q = 1/sqrt 2) section: type 0 low-pass, 1 high-pass, anything else allpass.
SectionCoefficients designCrossoverSection(int type, double frequency, double sampleRate);

inline constexpr int kMaxCrossoverBands = 8;
inline constexpr int kMaxCrossovers = kMaxCrossoverBands - 1;
inline constexpr double kCrossoverMinHz = 20.0;
inline constexpr double kCrossoverMaxHz = 20000.0;
inline constexpr double kCrossoverSpacingOctaves = 0.3333333333333333;

// Allpass sections in a cascade on both channels at once; each channel's result is exactly
// that of processSection stepped section by section.
class StereoSectionCascade {
public:
    static constexpr int kMaxSections = 7;

    // Sets section `index`; the states stay.
    void setSection(int index, const SectionCoefficients& coefficients);
    // Runs the first `count` sections.
    void process(int count, double& left, double& right);
    // The same in the AVX encoding, for processors that have it.
    __attribute__((target("avx"))) void processWide(int count, double& left, double& right);
    // The first `count` sections over n samples of both channels, in place; exactly n calls of
    // process (wide false) or processWide (wide true).
    void processBlock(int count, double* left, double* right, int n, bool wide);
    void reset();

private:
    struct Pair {
        alignas(16) double b0[2] = {1.0, 1.0};
        alignas(16) double b1[2] = {0.0, 0.0};
        alignas(16) double b2[2] = {0.0, 0.0};
        alignas(16) double a1[2] = {0.0, 0.0};
        alignas(16) double a2[2] = {0.0, 0.0};
        alignas(16) double s1[2] = {0.0, 0.0};
        alignas(16) double s2[2] = {0.0, 0.0};
    };
    // Sections 2g and 2g + 1 side by side (lanes 0, 1 and 2, 3) for the AVX block form.
    struct PairedCoefficients {
        alignas(32) double b0[4] = {1.0, 1.0, 1.0, 1.0};
        alignas(32) double b1[4] = {0.0, 0.0, 0.0, 0.0};
        alignas(32) double a1[4] = {0.0, 0.0, 0.0, 0.0};
        alignas(32) double a2[4] = {0.0, 0.0, 0.0, 0.0};
    };
    template <int count>
    void processStraight(double* left, double* right, int n);
    template <int count>
    void processBlockNarrow(double* left, double* right, int n);
    template <int count>
    __attribute__((target("avx"))) void processBlockWide(double* left, double* right, int n);

    Pair sections_[kMaxSections];
    PairedCoefficients paired_[kMaxSections / 2];
    // Bit i: section i is an allpass form (b2 exactly 1), which the block forms rely on.
    unsigned allpassForms_ = 0;
};

class MinimumPhaseCrossover {
public:
    // Sets band count (1..8) and frequencies and designs every section; states stay.
    void design(int bandCount, const double* frequencies);
    // Non-positive rates count as 48000; redesigns with the stored values, then resets.
    void setSampleRate(double sampleRate);
    // One stereo sample in; out[2 * band + channel] for bandCount bands, lowest first.
    void process(const double in[2], double out[]);
    // n stereo samples: in[2 j] left, in[2 j + 1] right; sample j's bands go to
    // out[j * stride + 2 * band + channel] (stride >= 2 * bandCount). Exactly n calls of process,
    // including the states from before the last sample (copyStateBeforeLastSampleFrom).
    void processBlock(const double* in, int n, double* out, int stride);
    void reset();
    // Takes over the states of the sections the other crossover's band count uses.
    void copyStateFrom(const MinimumPhaseCrossover& other);
    // The same with the states the other crossover had before its last sample.
    void copyStateBeforeLastSampleFrom(const MinimumPhaseCrossover& other);

    int bandCount() const { return bandCount_; }
    double sampleRate() const { return sampleRate_; }
    // Sanitised crossover frequencies; the first bandCount - 1 are in use.
    const double* frequencies() const { return frequencies_; }

    // Whether the low- and high-pass of each split run side by side in AVX; it can be turned
    // off (and on again where the processor has it). Both ways give the same results.
    bool wideInstructions() const { return wide_; }
    void setWideInstructions(bool on);

    MinimumPhaseCrossover();

private:
    // The low-pass (lanes 0, 1: left, right) and the high-pass (lanes 2, 3) of one split side by
    // side, states and coefficients alike.
    struct SplitState {
        alignas(32) double s1[4] = {0.0, 0.0, 0.0, 0.0};
        alignas(32) double s2[4] = {0.0, 0.0, 0.0, 0.0};
    };
    struct SplitCoefficients {
        alignas(32) double b0[4] = {1.0, 1.0, 1.0, 1.0};
        alignas(32) double b1[4] = {0.0, 0.0, 0.0, 0.0};
        alignas(32) double b2[4] = {0.0, 0.0, 0.0, 0.0};
        alignas(32) double a1[4] = {0.0, 0.0, 0.0, 0.0};
        alignas(32) double a2[4] = {0.0, 0.0, 0.0, 0.0};
    };
    // The states of one crossover's allpass for every band below it: band i in lanes 2i, 2i + 1,
    // so two bands take one four-lane step.
    struct AllpassStates {
        alignas(32) double s1[2 * kMaxCrossovers + 2] = {};
        alignas(32) double s2[2 * kMaxCrossovers + 2] = {};
    };
    struct States {
        SplitState splits[kMaxCrossovers][2];  // per crossover, the two cascaded stages
        AllpassStates allpasses[kMaxCrossovers];
    };

    void processSplits(__m128d x, const States& from, States& to, double out[]);
    template <int crossovers>
    __attribute__((target("avx"))) void processSplitsWide(__m128d x, const States& from, States& to, double out[]);
    template <int crossovers>
    void processBlockNarrow(const double* in, int n, double* out, int stride);
    template <int crossovers>
    __attribute__((target("avx"))) void processBlockWide(const double* in, int n, double* out, int stride);
    void copyStates(const States& from, int crossovers);

    void designSections();

    double sampleRate_ = 48000.0;
    int bandCount_ = 3;
    double frequencies_[kMaxCrossovers] = {200.0, 2000.0, 6000.0, 9000.0, 12000.0, 15000.0, 18000.0};
    SectionCoefficients lowPass_[kMaxCrossovers];
    SectionCoefficients highPass_[kMaxCrossovers];
    SectionCoefficients allpass_[kMaxCrossovers];
    SplitCoefficients splitCoefficients_[kMaxCrossovers];
    SplitCoefficients allpassCoefficients_[kMaxCrossovers];  // the allpass in all four lanes
    // Each sample reads one set of states and writes the other, so the states from before the
    // last sample stay at hand.
    States states_[2];
    int current_ = 0;
    bool wide_ = false;
    // The sections in use come from designCrossoverSection (b2 equal to b0, or 1 for the
    // allpass), which the block forms rely on; not so before the first design.
    bool designed_ = false;
};

}  // namespace VarnossQZ
