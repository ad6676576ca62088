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
