/*
 * Holds the bytes and the position behind the stream interfaces a plug-in reads and writes. The
 * host side can fill it beforehand, or look at its contents afterwards without going through those
 * interfaces.
 */
#pragma once
// A growable in-memory IBStream with a shared read/write position, as hosts hand out for state.

#include "host_object.h"

#include "sdk/vst3/ibstream.h"

#include <vector>

namespace qzhost {

class MemoryStream : public HostObject<IBStream, ISizeableStream> {
public:
    MemoryStream() = default;
    // The position starts at 0, so the bytes can be read at once.
    explicit MemoryStream(std::vector<char> bytes) : data_(std::move(bytes)) {}

    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override;
    tresult PLUGIN_API tell(int64* pos) override;
    tresult PLUGIN_API getStreamSize(int64& size) override;
    tresult PLUGIN_API setStreamSize(int64 size) override;

    const std::vector<char>& bytes() const { return data_; }
    int64 position() const { return pos_; }
    // Needed between writing a state and reading it back, since the position is shared.
    void rewind() { pos_ = 0; }

private:
    std::vector<char> data_;
    int64 pos_ = 0;
};

} // namespace qzhost
