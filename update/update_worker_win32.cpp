#include "update/update_checker.h"

#include <windows.h>

namespace VarnossQZ {

namespace {

struct WorkerStart {
    UpdateChecker* checker;
    HMODULE module;
};

// Runs the check, then drops the module reference and ends the thread in one call, so no code
// of this module runs after the reference is gone.
DWORD WINAPI updateCheckThreadProc(LPVOID parameter)
{
    auto* start = static_cast<WorkerStart*>(parameter);
    UpdateChecker* checker = start->checker;
    const HMODULE module = start->module;
    delete start;
    checker->runCheck();
    FreeLibraryAndExitThread(module, 0);
}

} // namespace

bool startUpdateWorker(UpdateChecker& checker)
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&updateCheckThreadProc), &module))
        return false;
    auto* start = new WorkerStart{&checker, module};
    const HANDLE thread = CreateThread(nullptr, 0, updateCheckThreadProc, start, 0, nullptr);
    if (thread == nullptr) {
        delete start;
        FreeLibrary(module);
        return false;
    }
    CloseHandle(thread); // never joined
    return true;
}

} // namespace VarnossQZ
