// Placeholder exports until the factory lands.
#if defined(_WIN32)
#define QZ_EXPORT extern "C" __declspec(dllexport)
#else
#define QZ_EXPORT extern "C" __attribute__((visibility("default")))
#endif
QZ_EXPORT void* GetPluginFactory() { return nullptr; }
#if defined(_WIN32)
QZ_EXPORT bool InitDll() { return true; }
QZ_EXPORT bool ExitDll() { return true; }
#else
QZ_EXPORT bool ModuleEntry(void*) { return true; }
QZ_EXPORT bool ModuleExit() { return true; }
#endif
