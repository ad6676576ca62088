/*
 * Logs edit and restart calls in arrival order and answers each with kResultOk, so a caller can
 * inspect the sequence afterwards. A call from another thread is counted but still recorded.
 */
#include "component_handler.h"

namespace qzhost {

void ComponentHandler::checkThread()
{
    if (std::this_thread::get_id() != mainThread_)
        ++offThreadCalls_;
}

tresult PLUGIN_API ComponentHandler::beginEdit(ParamID id)
{
    checkThread();
    // Begin and end carry no value, so 0 only fills the field.
    edits_.push_back({EditKind::Begin, id, 0});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::performEdit(ParamID id, ParamValue valueNormalized)
{
    checkThread();
    edits_.push_back({EditKind::Perform, id, valueNormalized});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::endEdit(ParamID id)
{
    checkThread();
    edits_.push_back({EditKind::End, id, 0});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::restartComponent(int32 flags)
{
    checkThread();
    restarts_.push_back(flags);
    return kResultOk;
}

// Keeps mainThread_, so later calls are still judged against the constructing thread.
void ComponentHandler::clear()
{
    edits_.clear();
    restarts_.clear();
    offThreadCalls_ = 0;
}

} // namespace qzhost
