#pragma once
// Stand-ins around the editor view: the host's frame and a view with a recording browser.

#include "recording_webview.h"

#include "editor/display_info.h"
#include "editor/qz_editor_view.h"

#include <functional>
#include <memory>
#include <vector>

namespace qztest {

using namespace Steinberg;

// The host's frame around the view, answering resizeView as a given kind of host does.
class FakeFrame : public IPlugFrame {
public:
    enum class Host { CallsOnSize, AcceptsSilently, Refuses };

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (answerInterface<IPlugFrame>(this, iid, obj) || answerInterface<FUnknown>(this, iid, obj))
            return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override { return --refs; }

    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) override
    {
        requests.push_back(*newSize);
        if (duringResize)
            duringResize();
        if (host == Host::Refuses)
            return kResultFalse;
        if (host == Host::CallsOnSize)
            view->onSize(newSize);
        return kResultOk;
    }

    Host host = Host::CallsOnSize;
    std::vector<ViewRect> requests;
    std::function<void()> duringResize;
    uint32 refs = 1;
};

// The view with a recording browser in place of the platform's.
class TestView : public VarnossQZ::QzEditorView {
public:
    using QzEditorView::QzEditorView;
    qzhost::RecordingWebview* browser = nullptr;

protected:
    std::unique_ptr<webhost::Webview> createBrowser(void*, webhost::ReadyCallback) override
    {
        auto made = std::make_unique<qzhost::RecordingWebview>();
        browser = made.get();
        return made;
    }
};

// What the monitors report while the object lives: by default no work area and no DPI, as
// where no monitor can be asked.
struct WindowDisplay {
    WindowDisplay()
    {
        VarnossQZ::setDisplayQueries({
            [this] { return VarnossQZ::DisplayInfo{1.0, workWidth, workHeight}; },
            [this](void*, int32& w, int32& h) {
                if (workWidth > 0) {
                    w = workWidth;
                    h = workHeight;
                }
            },
            [this](void*) { return dpi; },
        });
    }
    ~WindowDisplay() { VarnossQZ::setDisplayQueries({}); }
    WindowDisplay(const WindowDisplay&) = delete;
    WindowDisplay& operator=(const WindowDisplay&) = delete;

    int32 workWidth = 0;
    int32 workHeight = 0;
    uint32 dpi = 0;
};

} // namespace qztest
