/*
 * Holds one array from the FFT library's aligned allocator and frees it with the matching call; a
 * move leaves the source empty.
 */
#include "engine/aligned_float_buffer.h"

#include <cstring>
#include <utility>

#include "sdk/fft/fft.h"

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

bool AlignedFloatBuffer::allocate(std::size_t count)
{
    // Done first, so a count of 0 or a failed allocation leaves the buffer empty.
    release();
    if (count == 0)
        return false;
    data_ = static_cast<float*>(qzfft::alignedMalloc(count * sizeof(float)));
    if (!data_)
        return false;
    std::memset(data_, 0, count * sizeof(float));
    return true;
}

void AlignedFloatBuffer::release()
{
    qzfft::alignedFree(data_);
    // Keeps the destructor from freeing the array again.
    data_ = nullptr;
}

}  // namespace VarnossQZ
