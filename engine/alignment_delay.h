#pragma once
// Stereo delay that carries the configuration latency; a change applies at once, so it is
// only changed at a silent point or in a reset.

#include <cstdint>
#include <vector>

namespace VarnossQZ {

class AlignmentDelay {
public:
    AlignmentDelay();

    // Sizes the ring to the smallest power of two above `capacity` (allocates) and clears it.
    void prepare(int capacity);
    void setDelay(int n) { delay_ = n < 0 ? 0 : (n > mask_ ? static_cast<std::int32_t>(mask_) : n); }

    void process(double& left, double& right)
    {
        left_[static_cast<std::size_t>(writeIndex)] = left;
        right_[static_cast<std::size_t>(writeIndex)] = right;
        const auto read = static_cast<std::size_t>((writeIndex - delay_) & mask_);
        left = left_[read];
        right = right_[read];
        writeIndex = (writeIndex + 1) & mask_;
    }

    // What process gives for each sample in turn, `count` at once; out may be in.
    void processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count);

    void reset();

    int delay() const { return delay_; }
    std::int64_t mask() const { return mask_; }

private:
    std::vector<double> left_;
    std::vector<double> right_;
    std::int64_t mask_ = 0;
    std::int64_t writeIndex = 0;
    std::int32_t delay_ = 0;
};

}  // namespace VarnossQZ
