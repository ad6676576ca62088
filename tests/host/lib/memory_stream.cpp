/*
 * Reads and writes a byte vector at one position that both directions share. Seeking only moves
 * the position; a write past the end grows the vector, while a read there yields zero bytes and
 * still succeeds. The position is never negative, which the bounds checks rely on, but it may lie
 * beyond the stored bytes.
 */
#include "memory_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace qzhost {

namespace {
// Keeps a test stream from growing without bound when a plug-in seeks wildly.
constexpr int64 kMaxStreamSize = int64(1) << 30;
} // namespace

tresult PLUGIN_API MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytesRead)
        *numBytesRead = 0;
    if (numBytes < 0 || (!buffer && numBytes > 0))
        return kInvalidArgument;
    // With 10 bytes and the position at 8, a request for 4 gets 2; at 15 the difference is
    // negative and is clamped to 0.
    const int64 available = std::max<int64>(0, int64(data_.size()) - pos_);
    const int32 n = static_cast<int32>(std::min<int64>(numBytes, available));
    if (n > 0)
        std::memcpy(buffer, data_.data() + pos_, size_t(n));
    pos_ += n;
    if (numBytesRead)
        *numBytesRead = n;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytesWritten)
        *numBytesWritten = 0;
    if (numBytes < 0 || (!buffer && numBytes > 0))
        return kInvalidArgument;
    // Subtracting on this side avoids overflow when an earlier seek went very far.
    if (pos_ > kMaxStreamSize - numBytes)
        return kOutOfMemory;
    const size_t end = size_t(pos_) + size_t(numBytes);
    if (end > data_.size())
        data_.resize(end);
    if (numBytes > 0)
        std::memcpy(data_.data() + pos_, buffer, size_t(numBytes));
    pos_ += numBytes;
    if (numBytesWritten)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    int64 base = 0;
    switch (mode) {
    case kIBSeekSet: base = 0; break;
    case kIBSeekCur: base = pos_; break;
    case kIBSeekEnd: base = int64(data_.size()); break;
    default: return kInvalidArgument;
    }
    // Tested before adding, since signed overflow is undefined; base is not negative, so only a
    // positive pos can overflow.
    if ((pos > 0 && base > std::numeric_limits<int64>::max() - pos) || base + pos < 0)
        return kInvalidArgument;
    // Seeking past the end is allowed; a later write fills the gap with zeros.
    pos_ = base + pos;
    if (result)
        *result = pos_;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell(int64* pos)
{
    if (!pos)
        return kInvalidArgument;
    *pos = pos_;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::getStreamSize(int64& size)
{
    size = int64(data_.size());
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::setStreamSize(int64 size)
{
    if (size < 0 || size > kMaxStreamSize)
        return kInvalidArgument;
    // The position stays put, even when the stream shrinks below it.
    data_.resize(size_t(size));
    return kResultOk;
}

} // namespace qzhost
