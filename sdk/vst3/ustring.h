#pragma once
// Fixed-capacity UTF-16 strings over caller buffers, and C-style helpers for char16 text.
//
// Copies never write past the capacity and always terminate inside it.

#include "sdk/vst3/types.h"

namespace Steinberg {

int32 strlen16(const char16* str);
int32 strcmp16(const char16* a, const char16* b);
// Copies at most n units, padding the rest of the n with zeros (like strncpy).
char16* strncpy16(char16* dst, const char16* src, int32 n);
// Widens bytes, terminates at n - 1 and zero-pads up to n.
void str8ToStr16(char16* dst, const char8* src, int32 n = -1);

class UString {
public:
    UString(char16* buffer, int32 size) : thisBuffer(buffer), thisSize(size) {}

    int32 getSize() const { return thisSize; }
    operator const char16*() const { return thisBuffer; }
    // Units up to the terminator or the capacity.
    int32 getLength() const;

    // srcSize < 0: up to the terminator.
    UString& assign(const char16* src, int32 srcSize = -1);
    UString& append(const char16* src, int32 srcSize = -1);
    const UString& copyTo(char16* dst, int32 dstSize) const;

    // ASCII text; bytes are widened one to one.
    UString& fromAscii(const char8* src, int32 srcSize = -1);
    UString& assign(const char8* src, int32 srcSize = -1) { return fromAscii(src, srcSize); }
    // Keeps the low 8 bits of each unit.
    const UString& toAscii(char8* dst, int32 dstSize) const;

    // "%.*lf"; false when it does not fit.
    bool printFloat(double value, int32 precision = 4);
    // True when the text starts with a number (what follows it is ignored).
    bool scanFloat(double& value) const;
    bool printInt(int64 value);
    bool scanInt(int64& value) const;

protected:
    char16* thisBuffer;
    int32 thisSize;
};

template <int32 maxSize>
class UStringBuffer : public UString {
public:
    UStringBuffer() : UString(data, maxSize) { data[0] = 0; }
    UStringBuffer(const char16* src, int32 srcSize = -1) : UStringBuffer() { assign(src, srcSize); }
    UStringBuffer(const char8* src, int32 srcSize = -1) : UStringBuffer() { fromAscii(src, srcSize); }
    UStringBuffer(const UStringBuffer& other) : UStringBuffer() { assign(other.data, maxSize); }
    UStringBuffer& operator=(const UStringBuffer& other)
    {
        assign(other.data, maxSize);
        return *this;
    }

private:
    char16 data[maxSize];
};

using UString128 = UStringBuffer<128>;
using UString256 = UStringBuffer<256>;

} // namespace Steinberg
