#pragma once
// Base of the helper classes: atomic reference count, queryInterface, a run-time class name
// and dependents (observers notified through the module's update handler).

#include "sdk/vst3/funknown.h"

#include <atomic>

namespace Steinberg {

using FClassID = FIDString;

class FObject : public IDependent {
public:
    FObject() = default;
    // A copy is a new object with its own count; assignment copies nothing.
    FObject(const FObject&) {}
    FObject& operator=(const FObject&) { return *this; }
    virtual ~FObject();

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override;
    uint32 PLUGIN_API release() override;

    // IDependent: nothing by default.
    void PLUGIN_API update(FUnknown* changedUnknown, int32 message) override {}

    // Run-time class name. Derived classes override all three and ask their base when
    // askBaseClass is set.
    static FClassID getFClassID() { return "FObject"; }
    virtual FClassID isA() const { return FObject::getFClassID(); }
    virtual bool isA(FClassID s) const { return isTypeOf(s, false); }
    virtual bool isTypeOf(FClassID s, bool askBaseClass = true) const
    {
        return classIDsEqual(s, FObject::getFClassID());
    }
    static bool classIDsEqual(FClassID a, FClassID b) { return FIDStringsEqual(a, b); }

    int32 getRefCount() const { return refCount.load(); }
    FUnknown* unknownCast() { return static_cast<FUnknown*>(this); }

    // The object behind an interface pointer, when it is one of this module's FObjects.
    // Borrowed: no reference is kept.
    static FObject* unknownToObject(FUnknown* unknown);

    // Dependents. They work once the module's update handler exists (UpdateHandler::instance);
    // without it adding and removing do nothing and changed only calls updateDone.
    virtual void addDependent(IDependent* dependent);
    // Removes every registration of the dependent.
    virtual void removeDependent(IDependent* dependent);
    // Tells every dependent now, on the calling thread, then calls updateDone.
    virtual void changed(int32 message = kChanged);
    // Queues one notification, delivered when the update handler's deferred updates are triggered.
    virtual void deferUpdate(int32 message = kChanged);
    virtual void updateDone(int32 message) {}

    // The private id that answers queryInterface with the FObject itself. Made afresh each time
    // the module starts, so it never matches an object of another module.
    static const Uid iid;

private:
    std::atomic<int32> refCount{1};
};

// The object behind an interface pointer as class C, or null.
template <class C>
C* FCast(FUnknown* unknown)
{
    return dynamic_cast<C*>(FObject::unknownToObject(unknown));
}

} // namespace Steinberg
