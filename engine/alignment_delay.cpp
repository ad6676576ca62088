#include "engine/alignment_delay.h"

#include <algorithm>

namespace VarnossQZ {

AlignmentDelay::AlignmentDelay() { prepare(0); }

void AlignmentDelay::prepare(int capacity)
{
    const std::int64_t wanted = std::max(capacity, 0);
    std::int64_t size = 1;
    while (size <= wanted) size <<= 1;
    left_.assign(static_cast<std::size_t>(size), 0.0);
    right_.assign(static_cast<std::size_t>(size), 0.0);
    mask_ = size - 1;
    delay_ = static_cast<std::int32_t>(std::min<std::int64_t>(delay_, mask_));
    writeIndex = 0;
}

void AlignmentDelay::reset()
{
    std::fill(left_.begin(), left_.end(), 0.0);
    std::fill(right_.begin(), right_.end(), 0.0);
    writeIndex = 0;
}

}  // namespace VarnossQZ
