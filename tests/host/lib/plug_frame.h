#pragma once
// The host's frame around an editor view: it answers resize requests by resizing the view and,
// on Linux, offers the host's run loop, on which the editor's browser runs.

#include "host_object.h"

#include "sdk/vst3/iplugview.h"

namespace qzhost {

class PlugFrame : public HostObject<IPlugFrame> {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    // Takes the new size at once: the view's onSize with it.
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) override;

    int resizeCount() const { return resizes_; }

private:
    int resizes_ = 0;
};

} // namespace qzhost
