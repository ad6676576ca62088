#pragma once
// Reference counting and interface lookup shared by every object the host hands to a plug-in.

#include "sdk/vst3/funknown.h"

#include <atomic>
#include <tuple>

namespace qzhost {

using namespace Steinberg;

// A host object implementing the interfaces I...: starts with one reference, deletes itself when
// the last one goes. queryInterface answers FUnknown (as the first interface) and each I.
template <class... I>
class HostObject : public I... {
public:
    HostObject() = default;
    HostObject(const HostObject&) = delete;
    HostObject& operator=(const HostObject&) = delete;
    virtual ~HostObject() = default;

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (!obj)
            return kInvalidArgument;
        *obj = nullptr;
        if (answerOwn(iid, obj))
            return kResultOk;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs_; }
    uint32 PLUGIN_API release() override
    {
        const uint32 left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    // The interfaces this object always answers; derived objects add conditional ones.
    bool answerOwn(const TUID iid, void** obj)
    {
        using First = std::tuple_element_t<0, std::tuple<I...>>;
        if (iidEqual(iid, FUnknown::iid)) {
            FUnknown* unknown = static_cast<First*>(this);
            unknown->addRef();
            *obj = unknown;
            return true;
        }
        return (answerInterface<I>(this, iid, obj) || ...);
    }

private:
    std::atomic<uint32> refs_{1};
};

} // namespace qzhost
