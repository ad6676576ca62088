#pragma once
// Delay of up to 16 samples, to match the clipper's latency on the dry and monitor paths.

#include <cstdint>

namespace VarnossQZ {

class ShortDelay {
public:
    static constexpr int kMaxLength = 16;

    void setLength(int n)
    {
        length_ = n < 0 ? 0 : (n > kMaxLength ? kMaxLength : n);
        reset();
    }

    void process(double& left, double& right)
    {
        if (length_ == 0) return;
        const double l = left_[position];
        const double r = right_[position];
        left_[position] = left;
        right_[position] = right;
        left = l;
        right = r;
        if (++position >= length_) position = 0;
    }

    // process() over n samples, from the inputs into the outputs (which must not overlap them).
    void processBlock(const double* inL, const double* inR, double* outL, double* outR, int n)
    {
        if (length_ == 0 || n < length_) {
            for (int i = 0; i < n; ++i) {
                outL[i] = inL[i];
                outR[i] = inR[i];
                process(outL[i], outR[i]);
            }
            return;
        }
        // The stored samples come out oldest first, then the inputs follow them; the last
        // `length_` inputs become the store, oldest first.
        for (int i = 0; i < length_; ++i) {
            int k = position + i;
            if (k >= length_) k -= length_;
            outL[i] = left_[k];
            outR[i] = right_[k];
        }
        for (int i = length_; i < n; ++i) {
            outL[i] = inL[i - length_];
            outR[i] = inR[i - length_];
        }
        for (int i = 0; i < length_; ++i) {
            left_[i] = inL[n - length_ + i];
            right_[i] = inR[n - length_ + i];
        }
        position = 0;
    }

    void reset()
    {
        for (int i = 0; i < kMaxLength; ++i) left_[i] = right_[i] = 0.0;
        position = 0;
    }

    int length() const { return length_; }

private:
    double left_[kMaxLength] = {};
    double right_[kMaxLength] = {};
    std::int32_t length_ = 4;
    std::int32_t position = 0;
};

}  // namespace VarnossQZ
