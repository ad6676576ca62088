#pragma once
// Maximum of the last `length` values pushed, in a few steps per value whatever the window:
// the window is cut into blocks of `length`; the values of the block under way are kept as
// they came with their running maximum, those of the block before as maxima from each
// position to the block's end. The window's maximum is then the larger of the two parts.
// Values must not be NaN.

#include <limits>
#include <vector>

namespace VarnossQZ {

class SlidingMaximum {
public:
    SlidingMaximum();

    // Sizes the buffers for windows of up to `capacity` values and clears them (allocates).
    void prepare(int capacity);

    // Pushes one value and returns the maximum of the window that ends with it.
    double push(double value)
    {
        run = run < value ? value : run;
        const double older = blocks[static_cast<std::size_t>(position + 1)];
        blocks[static_cast<std::size_t>(position)] = value;
        const double result = run < older ? older : run;
        if (++position == length_) closeBlock();
        return result;
    }

    // What push gives for values[j * stride], j < n, in turn, into out[j * outStride]; the
    // positions stay in registers between the blocks' ends.
    void pushBlock(const double* values, int stride, int n, double* out, int outStride);

    // A longer window only reaches back to values the shorter one still held.
    void setLength(int n);
    void reset();
    // Takes over the other window's contents and positions; does nothing when the capacities differ.
    void copyStateFrom(const SlidingMaximum& other);

    int length() const { return length_; }
    int capacity() const { return capacity_; }

private:
    static constexpr double kNothing = -std::numeric_limits<double>::infinity();

    void closeBlock();

    // blocks[0 .. position) the block under way, blocks[position .. length) the maxima of the
    // block before to its end, blocks[length] always empty.
    std::vector<double> blocks;
    std::vector<double> scratch;  // for a change of length
    double run = kNothing;        // maximum of the block under way
    int position = 0;
    int length_ = 1;
    int capacity_ = 1;
};

}  // namespace VarnossQZ
