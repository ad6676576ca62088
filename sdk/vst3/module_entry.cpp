/*
 * Counts module entries under a mutex and keeps the handle from the first one until the last exit.
 * The handle is atomic, so it can be read without taking the mutex.
 */
#include "sdk/vst3/module_entry.h"

#include <atomic>
#include <mutex>

namespace Steinberg {

namespace {
std::mutex entryMutex;
int32 entryCount = 0;
std::atomic<void*> storedHandle{nullptr};
} // namespace

bool moduleEntry(void* moduleHandle)
{
    std::lock_guard lock(entryMutex);
    // A null handle still counts as an entry.
    if (++entryCount == 1 && moduleHandle)
        storedHandle.store(moduleHandle);
    return true;
}

bool moduleExit()
{
    std::lock_guard lock(entryMutex);
    if (entryCount <= 0)
        return false;
    if (--entryCount == 0)
        storedHandle.store(nullptr);
    return true;
}

int32 moduleEntryCount()
{
    std::lock_guard lock(entryMutex);
    return entryCount;
}

void* getModuleHandle()
{
    if (void* handle = storedHandle.load())
        return handle;
    return Detail::findOwnModuleHandle();
}

} // namespace Steinberg
