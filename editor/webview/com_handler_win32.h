#pragma once
// The IUnknown part of the COM handlers the browser hands to WebView2: they answer IUnknown and
// their own interface only, and delete themselves with the last reference.

#include <windows.h>

namespace webhost {

template <class Derived, class Interface, const GUID& interfaceId>
class ComHandler : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, interfaceId)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references;
        if (left == 0)
            delete static_cast<Derived*>(this);
        return left;
    }

private:
    ULONG references = 1;
};

} // namespace webhost
