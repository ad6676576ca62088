/*
 * Delays two channels through a pair of power-of-two rings that share one write index and one
 * delay. Each sample is written before the delayed one is read, so a delay of 0 returns the input
 * itself. The block form moves whole spans with memcpy and gives the same values as single steps.
 */
#include "engine/alignment_delay.h"

#include <algorithm>
#include <cstring>

namespace VarnossQZ {

AlignmentDelay::AlignmentDelay() { prepare(0); }

void AlignmentDelay::prepare(int capacity)
{
    const std::int64_t wanted = std::max(capacity, 0);
    // A capacity of 480 gives 512 slots, mask 511 and a largest delay of 511; a capacity of 0
    // gives one slot.
    std::int64_t size = 1;
    while (size <= wanted) size <<= 1;
    left_.assign(static_cast<std::size_t>(size), 0.0);
    right_.assign(static_cast<std::size_t>(size), 0.0);
    mask_ = size - 1;
    delay_ = static_cast<std::int32_t>(std::min<std::int64_t>(delay_, mask_));
    writeIndex = 0;
}

namespace {

void copyIntoRing(const double* from, double* ring, std::int64_t at, std::int64_t size, int count)
{
    // With size 8, at 6 and count 5, two values go to the end and three to the front.
    const int first = static_cast<int>(std::min<std::int64_t>(count, size - at));
    std::memcpy(ring + at, from, sizeof(double) * static_cast<std::size_t>(first));
    std::memcpy(ring, from + first, sizeof(double) * static_cast<std::size_t>(count - first));
}

void copyFromRing(const double* ring, std::int64_t at, std::int64_t size, double* to, int count)
{
    const int first = static_cast<int>(std::min<std::int64_t>(count, size - at));
    std::memcpy(to, ring + at, sizeof(double) * static_cast<std::size_t>(first));
    std::memcpy(to + first, ring, sizeof(double) * static_cast<std::size_t>(count - first));
}

}  // namespace

void AlignmentDelay::processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight,
                                  int count)
{
    // A span writes all its values before it reads; no longer than the ring minus the delay,
    // it overwrites none that it still reads.
    const std::int64_t size = mask_ + 1;
    // At least 1, since delay_ never exceeds mask_; 512 slots with a delay of 480 give spans of
    // 32.
    const int span = static_cast<int>(size - delay_);
    for (int done = 0; done < count;) {
        const int n = std::min(count - done, span);
        copyIntoRing(inLeft + done, left_.data(), writeIndex, size, n);
        copyIntoRing(inRight + done, right_.data(), writeIndex, size, n);
        // A negative difference wraps: 10 - 480 = -470 becomes 42 in 512 slots.
        const std::int64_t read = (writeIndex - delay_) & mask_;
        copyFromRing(left_.data(), read, size, outLeft + done, n);
        copyFromRing(right_.data(), read, size, outRight + done, n);
        writeIndex = (writeIndex + n) & mask_;
        done += n;
    }
}

void AlignmentDelay::reset()
{
    std::fill(left_.begin(), left_.end(), 0.0);
    std::fill(right_.begin(), right_.end(), 0.0);
    writeIndex = 0;
}

}  // namespace VarnossQZ
