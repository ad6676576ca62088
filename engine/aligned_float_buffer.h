#pragma once
// An owning, 64-byte aligned array of floats for FFT work, zero-filled when allocated.
// Its length is known to its owner.

#include <cstddef>

namespace VarnossQZ {

class AlignedFloatBuffer {
public:
    AlignedFloatBuffer() = default;
    ~AlignedFloatBuffer();
    AlignedFloatBuffer(AlignedFloatBuffer&& other) noexcept;
    AlignedFloatBuffer& operator=(AlignedFloatBuffer&& other) noexcept;
    AlignedFloatBuffer(const AlignedFloatBuffer&) = delete;
    AlignedFloatBuffer& operator=(const AlignedFloatBuffer&) = delete;

    // Releases what was held, then allocates count zeroed floats; false when that failed.
    bool allocate(std::size_t count);
    void release();

    float* data() { return data_; }
    const float* data() const { return data_; }
    float& operator[](std::size_t i) { return data_[i]; }
    const float& operator[](std::size_t i) const { return data_[i]; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    float* data_ = nullptr;
};

}  // namespace VarnossQZ
