#include "update/update_checker.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>

namespace VarnossQZ {

namespace {

struct WorkerStart {
    UpdateChecker* checker;
    void* module;
};

// The worker's module reference is dropped by dlclose as a thread-specific destructor: glibc
// calls it from its own thread-exit code after updateCheckThreadProc has returned, so no code
// of this module runs once the reference is gone, even when the host unloaded it meanwhile.
pthread_key_t moduleReleaseKey;

void* updateCheckThreadProc(void* parameter)
{
    auto* start = static_cast<WorkerStart*>(parameter);
    UpdateChecker* checker = start->checker;
    void* const module = start->module;
    delete start;
    pthread_setspecific(moduleReleaseKey, module);
    checker->runCheck();
    return nullptr;
}

// One more reference on the object that holds this code: the plug-in module, or the program
// itself when the code is linked into it.
void* pinThisModule()
{
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&updateCheckThreadProc), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) == 0 ||
        map == nullptr)
        return nullptr;
    if (map->l_name == nullptr || map->l_name[0] == '\0')
        return dlopen(nullptr, RTLD_NOW);
    return dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD);
}

bool makeReleaseKey()
{
    static const bool made = pthread_key_create(&moduleReleaseKey, reinterpret_cast<void (*)(void*)>(reinterpret_cast<void (*)()>(&dlclose))) == 0;
    return made;
}

} // namespace

bool startUpdateWorker(UpdateChecker& checker)
{
    if (!makeReleaseKey())
        return false;
    void* module = pinThisModule();
    if (module == nullptr)
        return false;
    auto* start = new WorkerStart{&checker, module};
    pthread_attr_t attributes;
    bool running = false;
    if (pthread_attr_init(&attributes) == 0) {
        pthread_t thread;
        running = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                  pthread_create(&thread, &attributes, updateCheckThreadProc, start) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (!running) {
        delete start;
        dlclose(module);
    }
    return running;
}

} // namespace VarnossQZ
