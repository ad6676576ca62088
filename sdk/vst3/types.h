#pragma once
// Fundamental VST 3 types, result codes and interface-id byte order.
//
// The two targets differ in exactly two binary facts: Windows uses COM result codes and the
// in-memory GUID byte order for ids, Linux uses small positive error codes and big-endian words.
// Everything else in the layer is the same on both.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#define PLUGIN_API __stdcall
#else
#define PLUGIN_API
#endif

namespace Steinberg {

using int8 = char;
using uint8 = std::uint8_t;
using uchar = unsigned char;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TSize = int64;
using TPtrInt = uint64;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using tchar = char16;
using tresult = int32;
using FIDString = const char8*;
using TUID = char[16];
using UCoord = int32;

inline constexpr int32 kMaxInt32 = 0x7FFFFFFF;
inline constexpr uint32 kMaxInt32u = 0xFFFFFFFFu;

#if defined(_WIN32)
inline constexpr bool kComCompatible = true;
#else
inline constexpr bool kComCompatible = false;
#endif

// Result codes. Success is kResultOk (== kResultTrue); on Linux the errors are small positive
// numbers, so never test for failure with "< 0".
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kNoInterface = kComCompatible ? static_cast<tresult>(0x80004002u) : -1;
inline constexpr tresult kInvalidArgument = kComCompatible ? static_cast<tresult>(0x80070057u) : 2;
inline constexpr tresult kNotImplemented = kComCompatible ? static_cast<tresult>(0x80004001u) : 3;
inline constexpr tresult kInternalError = kComCompatible ? static_cast<tresult>(0x80004005u) : 4;
inline constexpr tresult kNotInitialized = kComCompatible ? static_cast<tresult>(0x8000FFFFu) : 5;
inline constexpr tresult kOutOfMemory = kComCompatible ? static_cast<tresult>(0x8007000Eu) : 6;

// A 16-byte id in the target's memory order. Converts to the `const char*` the interfaces take.
struct Uid {
    char8 bytes[16];
    constexpr operator const char8*() const { return bytes; }
    const char8* data() const { return bytes; }
};

// Builds an id from its four 32-bit words (as written in the registry form) in platform order.
constexpr Uid makeUid(uint32 l1, uint32 l2, uint32 l3, uint32 l4)
{
    auto byte = [](uint32 word, int shift) { return static_cast<char8>((word >> shift) & 0xFF); };
    Uid id{};
    if (kComCompatible) {
        // GUID memory order: l1 little-endian, the two halves of l2 little-endian, l3 and l4 big-endian.
        id.bytes[0] = byte(l1, 0);
        id.bytes[1] = byte(l1, 8);
        id.bytes[2] = byte(l1, 16);
        id.bytes[3] = byte(l1, 24);
        id.bytes[4] = byte(l2, 16);
        id.bytes[5] = byte(l2, 24);
        id.bytes[6] = byte(l2, 0);
        id.bytes[7] = byte(l2, 8);
    } else {
        for (int i = 0; i < 4; ++i) {
            id.bytes[i] = byte(l1, 24 - 8 * i);
            id.bytes[4 + i] = byte(l2, 24 - 8 * i);
        }
    }
    for (int i = 0; i < 4; ++i) {
        id.bytes[8 + i] = byte(l3, 24 - 8 * i);
        id.bytes[12 + i] = byte(l4, 24 - 8 * i);
    }
    return id;
}

// Hosts compare ids as raw bytes.
inline bool iidEqual(const void* a, const void* b)
{
    return a && b && std::memcmp(a, b, 16) == 0;
}

inline bool FIDStringsEqual(FIDString a, FIDString b)
{
    return a && b && std::strcmp(a, b) == 0;
}

inline constexpr FIDString kPlatformStringWin = "WIN";
inline constexpr FIDString kPlatformStringMac = "MAC";
inline constexpr FIDString kPlatformStringIOS = "IOS";
inline constexpr FIDString kPlatformStringLinux = "Linux";

namespace Vst {

using TChar = char16;
using String128 = TChar[128];
using CString = const char8*;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;
using KnobMode = int32;
using ParamID = uint32;
using ParamValue = double;
using SampleRate = double;
using Sample32 = float;
using Sample64 = double;
using TSamples = int64;
using TQuarterNotes = double;
using SpeakerArrangement = uint64;
using Speaker = uint64;
using CtrlNumber = int16;
using ColorSpec = uint32;
using DataExchangeQueueID = uint32;
using DataExchangeBlockID = uint32;
using DataExchangeUserContextID = uint32;

inline constexpr ParamID kNoParamId = 0xFFFFFFFFu;
inline constexpr ParamID kMinParamId = 0;
inline constexpr ParamID kMaxParamId = 0x7FFFFFFFu;

inline constexpr Speaker kSpeakerL = 1ull << 0;
inline constexpr Speaker kSpeakerR = 1ull << 1;
inline constexpr Speaker kSpeakerM = 1ull << 19;

namespace SpeakerArr {
inline constexpr SpeakerArrangement kEmpty = 0;
inline constexpr SpeakerArrangement kMono = kSpeakerM;
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;

// The channel count of an arrangement is its number of speakers.
constexpr int32 getChannelCount(SpeakerArrangement arr)
{
    int32 count = 0;
    for (; arr; arr &= arr - 1)
        ++count;
    return count;
}
} // namespace SpeakerArr

} // namespace Vst
} // namespace Steinberg
