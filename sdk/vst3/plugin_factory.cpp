/*
 * Keeps a list of class entries, answers a host's questions about them by index and makes objects
 * from them by class id. Registration turns 8-bit descriptions into an entry holding both an 8-bit
 * and a UTF-16 form, so the getters only copy out what is stored. The UTF-16 form is filled for
 * every entry, which is why lookups by id read it. Classes have to be registered before a host can
 * count or create them. The constructor publishes the object in gPluginFactory without taking a
 * reference.
 */
#include "sdk/vst3/plugin_factory.h"

#include "sdk/vst3/string_convert.h"
#include "sdk/vst3/timer.h"

#include <algorithm>

namespace Steinberg {

IPluginFactory* gPluginFactory = nullptr;

namespace {

// Both arrays have the same N, and UTF-8 never decodes to more UTF-16 units than it has bytes, so
// text with a terminator always fits.
template <std::size_t N>
void widen(char16 (&dst)[N], const char8 (&src)[N])
{
    // The scan stops at N because a source that fills its array has no terminator.
    std::size_t length = 0;
    while (length < N && src[length])
        ++length;
    std::u16string wide = Vst::StringConvert::convert(std::string(src, length));
    // Zeroing first supplies the terminator and clears the tail; the copy stops at N - 1 units, so
    // the last one stays zero.
    std::memset(dst, 0, sizeof(dst));
    std::copy_n(wide.begin(), std::min(wide.size(), N - 1), dst);
}

// Only name, vendor, version and sdkVersion are decoded; category and subCategories are 8-bit in
// both structures and are copied as bytes.
PClassInfoW toUnicode(const PClassInfo2& in)
{
    PClassInfoW out;
    std::memcpy(out.cid, in.cid, sizeof(TUID));
    out.cardinality = in.cardinality;
    std::memcpy(out.category, in.category, sizeof(out.category));
    widen(out.name, in.name);
    out.classFlags = in.classFlags;
    std::memcpy(out.subCategories, in.subCategories, sizeof(out.subCategories));
    widen(out.vendor, in.vendor);
    widen(out.version, in.version);
    widen(out.sdkVersion, in.sdkVersion);
    return out;
}

} // namespace

CPluginFactory::CPluginFactory(const PFactoryInfo& info) : factoryInfo(info)
{
    gPluginFactory = this;
}

CPluginFactory::~CPluginFactory()
{
    // A factory made later has already replaced the pointer, so destroying an older one must not
    // clear it.
    if (gPluginFactory == this)
        gPluginFactory = nullptr;
}

tresult PLUGIN_API CPluginFactory::queryInterface(const TUID queried, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    if (!queried)
        return kInvalidArgument;
    if (answerInterface<IPluginFactory3>(this, queried, obj) || answerInterface<IPluginFactory2>(this, queried, obj) ||
        answerInterface<IPluginFactory>(this, queried, obj) || answerInterface<FUnknown>(this, queried, obj))
        return kResultOk;
    return kNoInterface;
}

uint32 PLUGIN_API CPluginFactory::addRef()
{
    // Relaxed order is enough here, since a caller already holds a reference that keeps the object
    // alive.
    return static_cast<uint32>(refCount.fetch_add(1, std::memory_order_relaxed) + 1);
}

uint32 PLUGIN_API CPluginFactory::release()
{
    // Acquire-release order makes writes by other threads that dropped their references visible
    // before the delete.
    int32 left = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        delete this;
        return 0;
    }
    return static_cast<uint32>(left);
}

bool CPluginFactory::registerClass(const PClassInfo* info, CreateFunction createFunc, void* context)
{
    if (!info || !createFunc)
        return false;
    // Fields that PClassInfo lacks keep the defaults of PClassInfo2; the overload below then does
    // the conversion and storing.
    PClassInfo2 wide;
    std::memcpy(wide.cid, info->cid, sizeof(TUID));
    wide.cardinality = info->cardinality;
    std::memcpy(wide.category, info->category, sizeof(info->category));
    std::memcpy(wide.name, info->name, sizeof(info->name));
    return registerClass(&wide, createFunc, context);
}

bool CPluginFactory::registerClass(const PClassInfo2* info, CreateFunction createFunc, void* context)
{
    if (!info || !createFunc)
        return false;
    ClassEntry entry;
    // Duplicate ids are not refused: each registration adds an entry that countClasses counts, but
    // createInstance uses the first match.
    entry.info8 = *info;
    entry.info16 = toUnicode(*info);
    entry.createFunc = createFunc;
    entry.context = context;
    classes.push_back(entry);
    return true;
}

bool CPluginFactory::registerClass(const PClassInfoW* info, CreateFunction createFunc, void* context)
{
    if (!info || !createFunc)
        return false;
    ClassEntry entry;
    entry.info16 = *info;
    entry.createFunc = createFunc;
    entry.context = context;
    // info8 stays at its defaults here, and this flag keeps the 8-bit getters from handing it out.
    entry.unicodeOnly = true;
    classes.push_back(entry);
    return true;
}

bool CPluginFactory::isClassRegistered(const FUID& cid) const
{
    return std::any_of(classes.begin(), classes.end(),
                       [&](const ClassEntry& entry) { return iidEqual(entry.info16.cid, cid.toTUID()); });
}

void CPluginFactory::removeAllClasses()
{
    classes.clear();
}

// The pointer aims into the vector, so it is valid only until classes are next added or removed;
// callers copy from it at once.
const CPluginFactory::ClassEntry* CPluginFactory::entryAt(int32 index) const
{
    if (index < 0 || index >= static_cast<int32>(classes.size()))
        return nullptr;
    return &classes[static_cast<std::size_t>(index)];
}

tresult PLUGIN_API CPluginFactory::getFactoryInfo(PFactoryInfo* info)
{
    if (info)
        *info = factoryInfo;
    return kResultOk;
}

int32 PLUGIN_API CPluginFactory::countClasses()
{
    return static_cast<int32>(classes.size());
}

tresult PLUGIN_API CPluginFactory::getClassInfo(int32 index, PClassInfo* info)
{
    const ClassEntry* entry = entryAt(index);
    if (!entry || !info)
        return kInvalidArgument;
    *info = PClassInfo();
    // The index is valid but has no 8-bit form, so the caller gets a cleared structure and
    // kResultFalse rather than kInvalidArgument.
    if (entry->unicodeOnly)
        return kResultFalse;
    std::memcpy(info->cid, entry->info8.cid, sizeof(TUID));
    info->cardinality = entry->info8.cardinality;
    std::memcpy(info->category, entry->info8.category, sizeof(info->category));
    std::memcpy(info->name, entry->info8.name, sizeof(info->name));
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info)
{
    const ClassEntry* entry = entryAt(index);
    if (!entry || !info)
        return kInvalidArgument;
    if (entry->unicodeOnly) {
        *info = PClassInfo2();
        return kResultFalse;
    }
    *info = entry->info8;
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
    const ClassEntry* entry = entryAt(index);
    if (!entry || !info)
        return kInvalidArgument;
    *info = entry->info16;
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::createInstance(FIDString cid, FIDString iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !iid)
        return kInvalidArgument;
    for (const ClassEntry& entry : classes) {
        if (!iidEqual(entry.info16.cid, cid))
            continue;
        // The context goes back exactly as registered, so whatever it points to must still be
        // valid at this call.
        FUnknown* instance = entry.createFunc(entry.context);
        if (!instance)
            return kNoInterface;
        // Clearing on failure matters because the return value below is decided by *obj alone.
        if (instance->queryInterface(iid, obj) != kResultOk)
            *obj = nullptr;
        // Drops the reference that came with creation. After a successful query the caller's own
        // reference keeps the object; after a failed one this release lets it go.
        instance->release();
        return *obj ? kResultOk : kNoInterface;
    }
    return kNoInterface;
}

tresult PLUGIN_API CPluginFactory::setHostContext(FUnknown* context)
{
    // The platform's answer is passed on: kResultTrue on Linux, kNotImplemented on Windows.
    return acceptTimerHostContext(context);
}

} // namespace Steinberg
