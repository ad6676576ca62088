#pragma once
// Remembers the thread that made it and tells whether a call comes from that thread.

#include "sdk/vst3/types.h"

#include <memory>
#include <thread>

namespace Steinberg::Vst {

class ThreadChecker {
public:
    // Records the calling thread.
    static std::unique_ptr<ThreadChecker> create();

    // True on the recorded thread. Elsewhere writes `failMessage` (if given) to the debug
    // output, ends the process when `exit` is set, and returns false.
    bool test(const char8* failMessage = nullptr, bool exit = false) const;

private:
    ThreadChecker() = default;
    std::thread::id owner = std::this_thread::get_id();
};

} // namespace Steinberg::Vst
