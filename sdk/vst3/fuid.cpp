/*
 * Converts a 16-byte id between its stored bytes, four 32-bit words and hexadecimal text. The
 * words are the common form: text is parsed into them and handed to from4Int, and every text
 * output starts from the getLong readers. The platform's byte order therefore matters only in
 * from4Int and those readers, and an id has the same text on each platform although its bytes may
 * differ.
 */
#include "sdk/vst3/fuid.h"

#include "sdk/vst3/debug_output.h"

#include <cctype>
#include <cstdio>

namespace Steinberg {

void FUID::from4Int(uint32 l1, uint32 l2, uint32 l3, uint32 l4)
{
    Uid id = makeUid(l1, l2, l3, l4);
    std::memcpy(data, id.bytes, sizeof(TUID));
}

namespace {
uint32 readBig(const char8* p)
{
    // The uint8 step stops sign extension: where char8 is signed, a byte 0x80 would otherwise
    // widen to 0xFFFFFF80 and spoil the higher bytes of the word.
    auto b = [p](int i) { return static_cast<uint32>(static_cast<uint8>(p[i])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}
uint32 readLittle(const char8* p)
{
    auto b = [p](int i) { return static_cast<uint32>(static_cast<uint8>(p[i])); };
    return (b(3) << 24) | (b(2) << 16) | (b(1) << 8) | b(0);
}
uint32 readLittle16(const char8* p)
{
    return static_cast<uint32>(static_cast<uint8>(p[0])) | (static_cast<uint32>(static_cast<uint8>(p[1])) << 8);
}

// Reads 2 * count characters without looking for a terminator, so the caller checks the length
// first. On a bad digit it returns false with out partly filled.
bool parseHex(const char8* text, int count, uint8* out)
{
    for (int i = 0; i < count; ++i) {
        int value = 0;
        for (int j = 0; j < 2; ++j) {
            char c = text[2 * i + j];
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return false;
            // "7F" gives 7, then 7 * 16 + 15 = 127.
            value = value * 16 + digit;
        }
        out[i] = static_cast<uint8>(value);
    }
    return true;
}
} // namespace

uint32 FUID::getLong1() const
{
    return kComCompatible ? readLittle(data) : readBig(data);
}

uint32 FUID::getLong2() const
{
    // In COM layout the second word is two little-endian 16-bit halves, not one 32-bit value:
    // 0x11223344 is stored as 22 11 44 33.
    if (kComCompatible)
        return (readLittle16(data + 4) << 16) | readLittle16(data + 6);
    return readBig(data + 4);
}

// The last eight bytes are plain big-endian in both layouts.
uint32 FUID::getLong3() const { return readBig(data + 8); }
uint32 FUID::getLong4() const { return readBig(data + 12); }

void FUID::to4Int(uint32& l1, uint32& l2, uint32& l3, uint32& l4) const
{
    l1 = getLong1();
    l2 = getLong2();
    l3 = getLong3();
    l4 = getLong4();
}

bool FUID::isValid() const
{
    for (char8 c : data)
        if (c != 0)
            return true;
    return false;
}

void FUID::toString(char8* string) const
{
    if (!string)
        return;
    std::snprintf(string, 33, "%08X%08X%08X%08X", static_cast<unsigned>(getLong1()),
                  static_cast<unsigned>(getLong2()), static_cast<unsigned>(getLong3()),
                  static_cast<unsigned>(getLong4()));
}

bool FUID::fromString(const char8* string)
{
    if (!string || std::strlen(string) != 32)
        return false;
    uint8 bytes[16];
    if (!parseHex(string, 16, bytes))
        return false;
    // The digits run from the high byte down, so the words are read big-endian whatever the
    // platform; from4Int then applies the stored order.
    from4Int(readBig(reinterpret_cast<char8*>(bytes)), readBig(reinterpret_cast<char8*>(bytes + 4)),
             readBig(reinterpret_cast<char8*>(bytes + 8)), readBig(reinterpret_cast<char8*>(bytes + 12)));
    return true;
}

void FUID::toRegistryString(char8* string) const
{
    if (!string)
        return;
    uint32 l1, l2, l3, l4;
    to4Int(l1, l2, l3, l4);
    std::snprintf(string, 39, "{%08X-%04X-%04X-%04X-%04X%08X}", static_cast<unsigned>(l1),
                  static_cast<unsigned>(l2 >> 16), static_cast<unsigned>(l2 & 0xFFFF),
                  static_cast<unsigned>(l3 >> 16), static_cast<unsigned>(l3 & 0xFFFF), static_cast<unsigned>(l4));
}

bool FUID::fromRegistryString(const char8* string)
{
    if (!string || std::strlen(string) != 38 || string[0] != '{' || string[37] != '}' || string[9] != '-' ||
        string[14] != '-' || string[19] != '-' || string[24] != '-')
        return false;
    char8 digits[33];
    int n = 0;
    // The loop covers 36 characters, four of them dashes already checked, so at most 32 reach
    // digits and the terminator fits. A dash anywhere else leaves n below 32 and the text is
    // refused.
    for (int i = 1; i < 37; ++i)
        if (string[i] != '-')
            digits[n++] = string[i];
    digits[n] = 0;
    return n == 32 && fromString(digits);
}

void FUID::print(int32 style, char8* string, std::size_t stringBufferSize) const
{
    uint32 l1, l2, l3, l4;
    to4Int(l1, l2, l3, l4);
    const char* format;
    switch (style) {
    case kINLINE_UID: format = "INLINE_UID (0x%08X, 0x%08X, 0x%08X, 0x%08X)"; break;
    case kDECLARE_UID: format = "DECLARE_UID (0x%08X, 0x%08X, 0x%08X, 0x%08X)"; break;
    case kFUID: format = "FUID (0x%08X, 0x%08X, 0x%08X, 0x%08X)"; break;
    default: format = "DECLARE_CLASS_IID (Interface, 0x%08X, 0x%08X, 0x%08X, 0x%08X)"; break;
    }
    char8 text[128];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(l1), static_cast<unsigned>(l2),
                  static_cast<unsigned>(l3), static_cast<unsigned>(l4));
    if (string) {
        // With size 0 nothing is written, and a given buffer never falls through to the debug
        // output; text that is too long is cut and terminated.
        if (stringBufferSize > 0)
            std::snprintf(string, stringBufferSize, "%s", text);
        return;
    }
    std::strcat(text, "\n");
    debugPrint(text);
}

} // namespace Steinberg
