/*
 * Copies between a host stream and a byte buffer from wherever the stream's position stands, since
 * neither direction seeks.
 */
#include "core/state_stream.h"

namespace VarnossQZ {

Bytes readAllBytes(Steinberg::IBStream* stream)
{
    Bytes bytes;
    if (stream == nullptr)
        return bytes;
    std::uint8_t buffer[kStreamReadChunk] = {};
    for (int i = 0; i < kStreamMaxReads; ++i) {
        Steinberg::int32 delivered = 0;
        const Steinberg::tresult result = stream->read(buffer, kStreamReadChunk, &delivered);
        // A stream may claim more than it was asked for; only the buffer is there.
        if (delivered > kStreamReadChunk)
            delivered = kStreamReadChunk;
        if (delivered > 0)
            bytes.insert(bytes.end(), buffer, buffer + delivered);
        // A short read counts as the end even when the result is good: 5000 bytes take two calls,
        // 4096 and then 904. Bytes delivered by a failing call are kept, because they were
        // appended before this test.
        if (result != Steinberg::kResultOk || delivered < kStreamReadChunk)
            break;
    }
    return bytes;
}

Steinberg::tresult writeAllBytes(Steinberg::IBStream* stream, const Bytes& bytes)
{
    if (stream == nullptr)
        return Steinberg::kResultFalse;
    const auto count = static_cast<Steinberg::int32>(bytes.size());
    Steinberg::int32 written = 0;
    const Steinberg::tresult result =
        stream->write(const_cast<std::uint8_t*>(bytes.data()), count, &written);
    // An empty buffer passes if the stream accepts a write of 0 bytes.
    return result == Steinberg::kResultOk && written == count ? Steinberg::kResultOk : Steinberg::kResultFalse;
}

} // namespace VarnossQZ
