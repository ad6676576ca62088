#include "engine/aligned_float_buffer.h"

#include <utility>

namespace VarnossQZ {

AlignedFloatBuffer::~AlignedFloatBuffer()
{
    release();
}

AlignedFloatBuffer::AlignedFloatBuffer(AlignedFloatBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr))
{
}

AlignedFloatBuffer& AlignedFloatBuffer::operator=(AlignedFloatBuffer&& other) noexcept
{
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
    }
    return *this;
}

// Not available yet: every allocation fails, so the FFT sections stay off.
bool AlignedFloatBuffer::allocate(std::size_t)
{
    release();
    return false;
}

void AlignedFloatBuffer::release()
{
    data_ = nullptr;
}

}  // namespace VarnossQZ
