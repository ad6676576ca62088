// The module's exports: the factory and the platform's module entry and exit.

#include "core/factory.h"
#include "sdk/vst3/module_entry.h"

#if defined(_WIN32)
// C linkage keeps the exported names unmangled, since a host looks these functions up by name.
#define QZ_EXPORT extern "C" __declspec(dllexport)
#else
#define QZ_EXPORT extern "C" __attribute__((visibility("default")))
#endif

QZ_EXPORT Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    return VarnossQZ::getPluginFactory();
}

#if defined(_WIN32)
QZ_EXPORT bool InitDll()
{
    // InitDll receives no library handle, unlike the ModuleEntry export of the other platforms, so
    // there is only null to pass on.
    return Steinberg::moduleEntry(nullptr);
}

QZ_EXPORT bool ExitDll()
{
    return Steinberg::moduleExit();
}
#else
QZ_EXPORT bool ModuleEntry(void* sharedLibraryHandle)
{
    return Steinberg::moduleEntry(sharedLibraryHandle);
}

QZ_EXPORT bool ModuleExit()
{
    return Steinberg::moduleExit();
}
#endif
