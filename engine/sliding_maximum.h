#pragma once
// Maximum of the last `length` values pushed: a monotonic deque kept in a power-of-two ring.

#include <cstdint>
#include <vector>

namespace VarnossQZ {

class SlidingMaximum {
public:
    SlidingMaximum();

    // Sizes the ring for windows of up to `capacity` values and clears it (allocates).
    void prepare(int capacity);

    // Pushes one value and returns the maximum of the window that ends with it.
    double push(double value)
    {
        // Equal values replace older ones, so the newest of equal maxima stays.
        while (back != front && values[static_cast<std::size_t>((back - 1) & mask)] <= value) {
            back = (back - 1) & mask;
        }
        values[static_cast<std::size_t>(back)] = value;
        indexes[static_cast<std::size_t>(back)] = count;
        back = (back + 1) & mask;
        const std::int64_t n = count;
        while (n >= indexes[static_cast<std::size_t>(front)] + length_) {
            front = (front + 1) & mask;
        }
        ++count;
        return values[static_cast<std::size_t>(front)];
    }

    void setLength(int n);
    void reset();
    // Takes over the other window's contents and positions; does nothing when the rings differ in size.
    void copyStateFrom(const SlidingMaximum& other);

    int length() const { return length_; }
    int capacity() const { return capacity_; }

private:
    std::vector<double> values;
    std::vector<std::int64_t> indexes;
    std::int64_t mask = 0;
    std::int64_t front = 0;
    std::int64_t back = 0;
    std::int64_t count = 0;
    std::int32_t length_ = 1;
    std::int32_t capacity_ = 1;
};

}  // namespace VarnossQZ
