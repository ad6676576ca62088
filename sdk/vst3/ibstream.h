/*
 * Declares the stream interfaces: reading, writing and seeking through IBStream, with size control
 * and stream attributes as separate interfaces that a caller has to query for.
 */
#pragma once
// Byte streams the host hands over for state.

#include "sdk/vst3/funknown.h"

namespace Steinberg {

namespace Vst {
// A declaration is enough, since getAttributes only returns a pointer.
class IAttributeList;
}

class IBStream : public FUnknown {
public:
    // Chooses what pos in seek counts from: the start, the current position or the end.
    enum IStreamSeekMode : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };

    // Out-pointers may be null. Reading and writing share one position.
    virtual tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    virtual tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult PLUGIN_API tell(int64* pos) = 0;

    static constexpr Uid iid = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
};

class ISizeableStream : public FUnknown {
public:
    // The size comes back through the reference; the tresult only reports the status.
    virtual tresult PLUGIN_API getStreamSize(int64& size) = 0;
    virtual tresult PLUGIN_API setStreamSize(int64 size) = 0;

    static constexpr Uid iid = makeUid(0x04F9549E, 0xE02F4E6E, 0x87E86A87, 0x47F4E17F);
};

namespace Vst {
class IStreamAttributes : public FUnknown {
public:
    virtual tresult PLUGIN_API getFileName(String128 name) = 0;
    virtual IAttributeList* PLUGIN_API getAttributes() = 0;

    static constexpr Uid iid = makeUid(0xD6CE2FFC, 0xEFAF4B8C, 0x9E74F1BB, 0x12DA44B4);
};
} // namespace Vst

} // namespace Steinberg
