#pragma once
// The last stage of the chain: limits each channel to a ceiling with a soft or hard curve,
// run at four times the rate with antiderivative anti-aliasing. Mode changes morph the curve,
// ceiling changes glide, and switching on or off crossfades against a dry ring that matches
// the clipper's 4-sample latency.

#include "engine/clip_curves.h"
#include "engine/halfband_oversampler.h"
#include "engine/short_delay.h"

#include <cstdint>

namespace VarnossQZ {

class OutputClipper {
public:
    enum Mode : std::int32_t { Off = 0, Soft = 1, Hard = 2 };

    OutputClipper();
    // The oversampler points into this object.
    OutputClipper(const OutputClipper&) = delete;
    OutputClipper& operator=(const OutputClipper&) = delete;

    void prepare(double sampleRate);
    void reset();
    // Ceiling in dB, clamped to -60..+6.
    void setModeAndCeiling(int mode, double ceilingDb);

    // One stereo sample in place (mono: only left matters); returns the clip reduction in dB.
    double process(double& left, double& right, bool stereo);
    // count stereo samples in place (mono: only left matters, right is set to left); reductionDb[i]
    // receives what process() would have returned for sample i.
    void processBlock(double* left, double* right, int count, bool stereo, double* reductionDb);

    // Whether the oversampler's AVX path runs (only where the processor has it).
    bool wideInstructions() const { return oversampler.wideInstructions(); }
    void setWideInstructions(bool on) { oversampler.setWideInstructions(on); }

    static constexpr int kLatency = 4;
    const ClipShape& shape() const { return shape_; }

private:
    void clearOversampling();
    void applyShape();
    // Nothing ramps: the block form gives what process() would.
    bool settled() const;
    void processSettled(double* left, double* right, int count, bool stereo, double* reductionDb);

    ClipShape shape_;
    AdaaState adaa[2];
    HalfbandOversampler oversampler;
    ShortDelay dry;
    double sampleRate = 48000.0;
    double rampStep = 0.002;
    double ceilingCoeff = 0.0;
    std::int32_t mode = Soft;
    double hardnessTarget = 0.0;
    double hardnessCurrent = 0.0;
    double hardnessPosition = 0.0;
    double ceilingTarget = 1.0;
    double ceilingCurrent = 1.0;
    double onMix = 1.0;
    bool active = true;
    bool started = false;
    std::int32_t warmup = 0;
    // The bounded inputs of a run, left and right interleaved.
    alignas(16) double run_[2 * HalfbandOversampler::kBlockLength];
};

}  // namespace VarnossQZ
