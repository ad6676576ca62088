/*
 * Compares the calling thread's id with the stored owner; a mismatch is reported before any
 * std::terminate, so the message is not lost.
 */
#include "sdk/vst3/thread_checker.h"

#include "sdk/vst3/debug_output.h"

#include <exception>

namespace Steinberg::Vst {

std::unique_ptr<ThreadChecker> ThreadChecker::create()
{
    // std::make_unique cannot reach the private constructor.
    return std::unique_ptr<ThreadChecker>(new ThreadChecker());
}

bool ThreadChecker::test(const char8* failMessage, bool exit) const
{
    if (std::this_thread::get_id() == owner)
        return true;
    if (failMessage)
        debugError(failMessage);
    if (exit)
        std::terminate();
    return false;
}

} // namespace Steinberg::Vst
