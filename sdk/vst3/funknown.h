#pragma once
// The root interface, its smart pointers and the dependency interfaces.
//
// Interface shape (binary contract): pure virtual methods in vtable order, no data, no virtual
// destructor, no overloads. Each interface carries its id as `iid`.

#include "sdk/vst3/types.h"

#include <utility>

namespace Steinberg {

class FUnknown {
public:
    virtual tresult PLUGIN_API queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 PLUGIN_API addRef() = 0;
    virtual uint32 PLUGIN_API release() = 0;

    static constexpr Uid iid = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
};

// Owning pointer to a reference-counted interface.
template <class I>
class IPtr {
public:
    IPtr() = default;
    IPtr(I* ptr, bool addRef = true) : ptr_(ptr)
    {
        if (ptr_ && addRef)
            ptr_->addRef();
    }
    IPtr(const IPtr& other) : IPtr(other.ptr_, true) {}
    IPtr(IPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    ~IPtr() { reset(); }

    IPtr& operator=(const IPtr& other)
    {
        if (this != &other)
            *this = IPtr(other);
        return *this;
    }
    IPtr& operator=(IPtr&& other) noexcept
    {
        if (this != &other) {
            reset();
            ptr_ = std::exchange(other.ptr_, nullptr);
        }
        return *this;
    }
    IPtr& operator=(I* ptr)
    {
        *this = IPtr(ptr, true);
        return *this;
    }

    void reset()
    {
        if (auto* p = std::exchange(ptr_, nullptr))
            p->release();
    }
    // Gives up ownership without releasing.
    I* take() { return std::exchange(ptr_, nullptr); }

    I* get() const { return ptr_; }
    I* operator->() const { return ptr_; }
    I& operator*() const { return *ptr_; }
    operator I*() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

private:
    I* ptr_ = nullptr;
};

// Takes over a reference the caller already owns (a freshly created object).
template <class I>
IPtr<I> owned(I* ptr)
{
    return IPtr<I>(ptr, false);
}

// Asks `unknown` for interface I; empty if it is not answered.
template <class I>
IPtr<I> queryInterfaceOf(FUnknown* unknown)
{
    void* obj = nullptr;
    if (!unknown || unknown->queryInterface(I::iid, &obj) != kResultOk || !obj)
        return {};
    return IPtr<I>(static_cast<I*>(obj), false);
}

// The SDK's name for an interface obtained through queryInterface.
template <class I>
class FUnknownPtr : public IPtr<I> {
public:
    FUnknownPtr() = default;
    explicit FUnknownPtr(FUnknown* unknown) : IPtr<I>(queryInterfaceOf<I>(unknown)) {}
};

// Helper for queryInterface implementations: if `iid` names interface I, hands out `object`
// as an I* with one more reference.
template <class I, class T>
bool answerInterface(T* object, const TUID iid, void** obj)
{
    if (!iidEqual(iid, I::iid))
        return false;
    I* ptr = static_cast<I*>(object);
    ptr->addRef();
    *obj = ptr;
    return true;
}

class IDependent : public FUnknown {
public:
    enum ChangeMessage : int32 {
        kWillChange = 0,
        kChanged = 1,
        kDestroyed = 2,
        kWillDestroy = 3,
        kStdChangeMessageLast = kWillDestroy
    };

    virtual void PLUGIN_API update(FUnknown* changedUnknown, int32 message) = 0;

    static constexpr Uid iid = makeUid(0xF52B7AAE, 0xDE72416D, 0x8AF18ACE, 0x9DD7BD5E);
};

class IUpdateHandler : public FUnknown {
public:
    virtual tresult PLUGIN_API addDependent(FUnknown* object, IDependent* dependent) = 0;
    virtual tresult PLUGIN_API removeDependent(FUnknown* object, IDependent* dependent) = 0;
    virtual tresult PLUGIN_API triggerUpdates(FUnknown* object, int32 message) = 0;
    virtual tresult PLUGIN_API deferUpdates(FUnknown* object, int32 message) = 0;

    static constexpr Uid iid = makeUid(0xF5246D56, 0x86544D60, 0xB026AFB5, 0x7B697B37);
};

} // namespace Steinberg
