/*
 * Defines what a host needs to look into a plug-in module and create its classes. A factory
 * reports itself in a PFactoryInfo and counts its classes; the host reads a class record by index
 * and passes the record's cid to createInstance. Objects derived from IPluginBase are then
 * bracketed by initialize and terminate. The records are plain fixed-size structures whose
 * constructors copy text through Detail::copyField, and the assertions pin their layout because
 * they cross the module boundary.
 */
#pragma once
// Plug-in base interface, the class factory interfaces and their records.

#include "sdk/vst3/funknown.h"

#include <cstring>

namespace Steinberg {

class IBStream;

class IPluginBase : public FUnknown {
public:
    virtual tresult PLUGIN_API initialize(FUnknown* context) = 0;
    virtual tresult PLUGIN_API terminate() = 0;

    static constexpr Uid iid = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
};

namespace Detail {
// Copies a C string into a fixed field, zero-padded, always terminated.
template <std::size_t N>
void copyField(char8 (&dst)[N], const char8* src)
{
    // Clearing first pads the field and supplies the terminator: strncpy writes at most N - 1
    // characters, so the last one stays zero. A 64-byte name keeps up to 63 bytes, and a null
    // source leaves the field empty.
    std::memset(dst, 0, N);
    if (src)
        std::strncpy(dst, src, N - 1);
}
template <std::size_t N>
void copyField(char16 (&dst)[N], const char16* src)
{
    // Here N counts two-byte characters, so the clear must use sizeof(dst) to cover the whole
    // field.
    std::memset(dst, 0, sizeof(dst));
    // The test i + 1 < N keeps the last element zero; a null src ends the loop before it is read.
    for (std::size_t i = 0; src && i + 1 < N && src[i]; ++i)
        dst[i] = src[i];
}
} // namespace Detail

struct PFactoryInfo {
    enum FactoryFlags : int32 {
        kNoFlags = 0,
        kClassesDiscardable = 1 << 0,
        kLicenseCheck = 1 << 1,
        kComponentNonDiscardable = 1 << 3,
        kUnicode = 1 << 4
    };
    enum { kURLSize = 256, kEmailSize = 128, kNameSize = 64 };

    char8 vendor[kNameSize] = {};
    char8 url[kURLSize] = {};
    char8 email[kEmailSize] = {};
    int32 flags = {};

    // Leaves flags at 0, so kUnicode is set only by the other constructor.
    PFactoryInfo() = default;
    // Unicode is always on: the class entries are offered in UTF-16 as well.
    PFactoryInfo(const char8* vendorName, const char8* urlText, const char8* emailText, int32 flagBits)
    {
        Detail::copyField(vendor, vendorName);
        Detail::copyField(url, urlText);
        Detail::copyField(email, emailText);
        // A flagBits of kLicenseCheck, for example, becomes 2 | 16 = 18.
        flags = flagBits | kUnicode;
    }
};

struct PClassInfo {
    enum ClassCardinality : int32 { kManyInstances = 0x7FFFFFFF };
    enum { kCategorySize = 32, kNameSize = 64 };

    TUID cid = {};
    int32 cardinality = {};
    char8 category[kCategorySize] = {};
    char8 name[kNameSize] = {};

    PClassInfo() = default;
    PClassInfo(const TUID classId, int32 card, const char8* cat, const char8* className)
    {
        // sizeof must name the type: the array parameter classId is really a pointer, and its own
        // sizeof would be the pointer's size.
        std::memcpy(cid, classId, sizeof(TUID));
        cardinality = card;
        Detail::copyField(category, cat);
        Detail::copyField(name, className);
    }
};

// The first four fields repeat PClassInfo at the same offsets; the added ones start at 116.
struct PClassInfo2 {
    enum { kVendorSize = 64, kVersionSize = 64, kSubCategoriesSize = 128 };

    TUID cid = {};
    int32 cardinality = {};
    char8 category[PClassInfo::kCategorySize] = {};
    char8 name[PClassInfo::kNameSize] = {};
    uint32 classFlags = {};
    char8 subCategories[kSubCategoriesSize] = {};
    char8 vendor[kVendorSize] = {};
    char8 version[kVersionSize] = {};
    char8 sdkVersion[kVersionSize] = {};

    PClassInfo2() = default;
    PClassInfo2(const TUID classId, int32 card, const char8* cat, const char8* className, int32 flags,
                const char8* subCats, const char8* vendorName, const char8* versionText,
                const char8* sdkVersionText)
    {
        std::memcpy(cid, classId, sizeof(TUID));
        cardinality = card;
        Detail::copyField(category, cat);
        Detail::copyField(name, className);
        classFlags = static_cast<uint32>(flags);
        Detail::copyField(subCategories, subCats);
        Detail::copyField(vendor, vendorName);
        Detail::copyField(version, versionText);
        Detail::copyField(sdkVersion, sdkVersionText);
    }
};

// Only name, vendor, version and sdkVersion widen to UTF-16; category and subCategories stay
// 8-bit. Offsets agree with PClassInfo2 up to the start of name and differ from classFlags on, so
// the two records can't stand in for each other.
struct PClassInfoW {
    TUID cid = {};
    int32 cardinality = {};
    char8 category[PClassInfo::kCategorySize] = {};
    char16 name[PClassInfo::kNameSize] = {};
    uint32 classFlags = {};
    char8 subCategories[PClassInfo2::kSubCategoriesSize] = {};
    char16 vendor[PClassInfo2::kVendorSize] = {};
    char16 version[PClassInfo2::kVersionSize] = {};
    char16 sdkVersion[PClassInfo2::kVersionSize] = {};

    PClassInfoW() = default;
    PClassInfoW(const TUID classId, int32 card, const char8* cat, const char16* className, int32 flags,
                const char8* subCats, const char16* vendorName, const char16* versionText,
                const char16* sdkVersionText)
    {
        std::memcpy(cid, classId, sizeof(TUID));
        cardinality = card;
        Detail::copyField(category, cat);
        Detail::copyField(name, className);
        classFlags = static_cast<uint32>(flags);
        Detail::copyField(subCategories, subCats);
        Detail::copyField(vendor, vendorName);
        Detail::copyField(version, versionText);
        Detail::copyField(sdkVersion, sdkVersionText);
    }
};

static_assert(sizeof(PFactoryInfo) == 452 && alignof(PFactoryInfo) == 4);
static_assert(offsetof(PFactoryInfo, url) == 64 && offsetof(PFactoryInfo, email) == 320 &&
              offsetof(PFactoryInfo, flags) == 448);
// 16 id bytes, 4 for cardinality, then 32 + 64 of text: 116.
static_assert(sizeof(PClassInfo) == 116 && alignof(PClassInfo) == 4);
static_assert(offsetof(PClassInfo, cardinality) == 16 && offsetof(PClassInfo, category) == 20 &&
              offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440 && alignof(PClassInfo2) == 4);
static_assert(offsetof(PClassInfo2, classFlags) == 116 && offsetof(PClassInfo2, subCategories) == 120 &&
              offsetof(PClassInfo2, vendor) == 248 && offsetof(PClassInfo2, version) == 312 &&
              offsetof(PClassInfo2, sdkVersion) == 376);
// name takes 64 * 2 = 128 bytes from 52, which puts classFlags at 180.
static_assert(sizeof(PClassInfoW) == 696 && alignof(PClassInfoW) == 4);
static_assert(offsetof(PClassInfoW, category) == 20 && offsetof(PClassInfoW, name) == 52 &&
              offsetof(PClassInfoW, classFlags) == 180 && offsetof(PClassInfoW, subCategories) == 184 &&
              offsetof(PClassInfoW, vendor) == 312 && offsetof(PClassInfoW, version) == 440 &&
              offsetof(PClassInfoW, sdkVersion) == 568);

// Valid indexes for getClassInfo run from 0 to countClasses() - 1.
class IPluginFactory : public FUnknown {
public:
    virtual tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 PLUGIN_API countClasses() = 0;
    virtual tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) = 0;
    // cid and iid point at 16 raw id bytes.
    virtual tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) = 0;

    static constexpr Uid iid = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
};

// Extends IPluginFactory as IPluginFactory3 extends this one, so each method table begins with the
// older methods and the older calls still work through it. Inserting or reordering a method would
// shift the entries behind it.
class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) = 0;

    static constexpr Uid iid = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult PLUGIN_API setHostContext(FUnknown* context) = 0;

    static constexpr Uid iid = makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
};

class IPluginCompatibility : public FUnknown {
public:
    virtual tresult PLUGIN_API getCompatibilityJSON(IBStream* stream) = 0;

    static constexpr Uid iid = makeUid(0x4AFD4B6A, 0x35D7C240, 0xA5C31414, 0xFB7D15E6);
};

namespace Vst {
// These strings go into the category field, which holds 31 characters and a terminator; the
// longest here has 26.
inline constexpr FIDString kVstAudioEffectClass = "Audio Module Class";
inline constexpr FIDString kVstComponentControllerClass = "Component Controller Class";
inline constexpr FIDString kPluginCompatibilityClass = "Plugin Compatibility Class";
// Passing this to the PFactoryInfo constructor changes nothing, as kUnicode is added there anyway.
inline constexpr int32 kDefaultFactoryFlags = PFactoryInfo::kUnicode;
// The interface version this layer stands for, as written into class entries.
inline constexpr FIDString kVstVersionString = "VST 3.8.0";

enum ComponentFlags : int32 { kDistributable = 1 << 0, kSimpleModeSupported = 1 << 1 };

namespace PlugType {
// A bar separates the parts of a subcategory text. Further parts are joined the same way, up to
// the 127 characters that subCategories holds.
inline constexpr FIDString kFx = "Fx";
inline constexpr FIDString kFxDynamics = "Fx|Dynamics";
inline constexpr FIDString kFxAnalyzer = "Fx|Analyzer";
inline constexpr FIDString kInstrument = "Instrument";
inline constexpr FIDString kMono = "Mono";
inline constexpr FIDString kStereo = "Stereo";
} // namespace PlugType
} // namespace Vst

} // namespace Steinberg
