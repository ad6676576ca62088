/*
 * Answers the frame's own interfaces first and passes other queries to the platform run loop if
 * there is one; resize requests are counted even when the view refuses them.
 */
#include "plug_frame.h"

#include "main_loop.h"

namespace qzhost {

tresult PLUGIN_API PlugFrame::queryInterface(const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    if (answerOwn(iid, obj))
        return kResultOk;
    if (FUnknown* loop = platformRunLoop())
        return loop->queryInterface(iid, obj);
    return kNoInterface;
}

tresult PLUGIN_API PlugFrame::resizeView(IPlugView* view, ViewRect* newSize)
{
    if (!view || !newSize)
        return kInvalidArgument;
    ++resizes_;
    return view->onSize(newSize);
}

} // namespace qzhost
