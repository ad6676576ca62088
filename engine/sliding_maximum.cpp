#include "engine/sliding_maximum.h"

#include <algorithm>

namespace VarnossQZ {

SlidingMaximum::SlidingMaximum() { prepare(1); }

void SlidingMaximum::prepare(int capacity)
{
    capacity_ = capacity < 2 ? 1 : capacity;
    // The deque holds at most length + 1 entries during a push; two spare slots keep back off front.
    std::int64_t size = 1;
    while (size < static_cast<std::int64_t>(capacity_) + 2) size <<= 1;
    values.assign(static_cast<std::size_t>(size), 0.0);
    indexes.assign(static_cast<std::size_t>(size), 0);
    mask = size - 1;
    length_ = std::min(length_, capacity_);
    front = back = count = 0;
}

void SlidingMaximum::setLength(int n)
{
    length_ = n > capacity_ ? capacity_ : (n < 1 ? 1 : n);
}

void SlidingMaximum::reset()
{
    front = back = count = 0;
}

void SlidingMaximum::copyStateFrom(const SlidingMaximum& other)
{
    if (other.values.size() != values.size()) return;
    std::copy(other.values.begin(), other.values.end(), values.begin());
    std::copy(other.indexes.begin(), other.indexes.end(), indexes.begin());
    front = other.front;
    back = other.back;
    count = other.count;
    length_ = std::min(other.length_, capacity_);
}

}  // namespace VarnossQZ
