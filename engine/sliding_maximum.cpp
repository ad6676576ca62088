#include "engine/sliding_maximum.h"

#include <algorithm>
#include <cstddef>

namespace VarnossQZ {

SlidingMaximum::SlidingMaximum() { prepare(1); }

void SlidingMaximum::prepare(int capacity)
{
    // Allocated first: should that fail, the window stays as it was.
    const int next = capacity < 2 ? 1 : capacity;
    std::vector<double> nextBlocks(static_cast<std::size_t>(next) + 1, kNothing);
    std::vector<double> nextScratch(static_cast<std::size_t>(next) + 1, kNothing);
    blocks.swap(nextBlocks);
    scratch.swap(nextScratch);
    capacity_ = next;
    length_ = std::min(length_, capacity_);
    reset();
}

void SlidingMaximum::closeBlock()
{
    // The block just filled becomes the one before: maxima from each position to its end,
    // the running maximum kept at hand rather than read back.
    double* const v = blocks.data();
    double next = v[length_ - 1];
#pragma GCC unroll 4
    for (int k = length_ - 2; k >= 0; --k) {
        const double here = v[k];
        next = here < next ? next : here;
        v[k] = next;
    }
    position = 0;
    run = kNothing;
}

void SlidingMaximum::pushBlock(const double* values, int stride, int n, double* out, int outStride)
{
    double* const v = blocks.data();
    const int length = length_;
    double r = run;
    int p = position;
    // Up to the end of the block under way at a time, so that the loop has no other exit.
    for (int j = 0; j < n;) {
        const int m = std::min(n - j, length - p);
        const double* in = values + static_cast<std::ptrdiff_t>(j) * stride;
        double* to = out + static_cast<std::ptrdiff_t>(j) * outStride;
        double* at = v + p;
#pragma GCC unroll 2
        for (int k = 0; k < m; ++k) {
            const double value = in[static_cast<std::ptrdiff_t>(k) * stride];
            r = r < value ? value : r;
            const double older = at[k + 1];
            at[k] = value;
            to[static_cast<std::ptrdiff_t>(k) * outStride] = r < older ? older : r;
        }
        j += m;
        p += m;
        if (p == length) {
            closeBlock();
            p = 0;
            r = kNothing;
        }
    }
    position = p;
    run = r;
}

void SlidingMaximum::setLength(int n)
{
    const int next = n > capacity_ ? capacity_ : (n < 1 ? 1 : n);
    if (next == length_) return;

    // The maxima of the newest j values held, j = 1 .. min(old, new): the block under way
    // backwards, then the block before from its positions.
    const int old = length_;
    const int held = std::min(next, old);
    double newest = kNothing;
    for (int j = 1; j <= held; ++j) {
        double& s = scratch[static_cast<std::size_t>(j)];
        if (j <= position) {
            const double v = blocks[static_cast<std::size_t>(position - j)];
            newest = newest < v ? v : newest;
            s = newest;
        } else {
            const double v = blocks[static_cast<std::size_t>(old + position - j)];
            s = newest < v ? v : newest;
        }
    }
    // A new block starts with the next value; what came before is the block before it.
    for (int k = 0; k < next; ++k)
        blocks[static_cast<std::size_t>(k)] = scratch[static_cast<std::size_t>(std::min(next - k, held))];
    blocks[static_cast<std::size_t>(next)] = kNothing;
    position = 0;
    run = kNothing;
    length_ = next;
}

void SlidingMaximum::reset()
{
    std::fill(blocks.begin(), blocks.begin() + length_ + 1, kNothing);
    position = 0;
    run = kNothing;
}

void SlidingMaximum::copyStateFrom(const SlidingMaximum& other)
{
    if (other.capacity_ != capacity_) return;
    std::copy(other.blocks.begin(), other.blocks.end(), blocks.begin());
    run = other.run;
    position = other.position;
    length_ = other.length_;
}

}  // namespace VarnossQZ
