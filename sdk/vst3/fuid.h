#pragma once
// A 16-byte class or interface id with its text forms.

#include "sdk/vst3/types.h"

#include <cstddef>

namespace Steinberg {

class FUID {
public:
    enum UIDPrintStyle : int32 { kINLINE_UID = 0, kDECLARE_UID = 1, kFUID = 2, kCLASS_UID = 3 };

    FUID() = default;
    FUID(uint32 l1, uint32 l2, uint32 l3, uint32 l4) { from4Int(l1, l2, l3, l4); }
    FUID(const Uid& id) { std::memcpy(data, id.bytes, sizeof(TUID)); }

    static FUID fromTUID(const TUID uid)
    {
        FUID id;
        std::memcpy(id.data, uid, sizeof(TUID));
        return id;
    }
    void toTUID(TUID result) const { std::memcpy(result, data, sizeof(TUID)); }
    const char8* toTUID() const { return data; }
    operator const char8*() const { return data; }

    // Words in the registry order; stored in the platform's byte order.
    void from4Int(uint32 l1, uint32 l2, uint32 l3, uint32 l4);
    void to4Int(uint32& l1, uint32& l2, uint32& l3, uint32& l4) const;
    uint32 getLong1() const;
    uint32 getLong2() const;
    uint32 getLong3() const;
    uint32 getLong4() const;

    // True when any byte is non-zero.
    bool isValid() const;
    // A new random id.
    bool generate();

    // 32 uppercase hex digits of the four words; `string` needs room for 33 characters.
    void toString(char8* string) const;
    // Needs exactly 32 hex digits; false (and unchanged) otherwise.
    bool fromString(const char8* string);
    // {8-4-4-4-12}; `string` needs room for 39 characters.
    void toRegistryString(char8* string) const;
    bool fromRegistryString(const char8* string);
    // The id as source text in one of the print styles; with no buffer it goes to the debug output.
    void print(int32 style, char8* string = nullptr, std::size_t stringBufferSize = 0) const;

    bool operator==(const FUID& other) const { return std::memcmp(data, other.data, 16) == 0; }
    bool operator!=(const FUID& other) const { return !(*this == other); }
    bool operator<(const FUID& other) const { return std::memcmp(data, other.data, 16) < 0; }

private:
    TUID data = {};
};

} // namespace Steinberg
