#pragma once
// The host's component handler: records every edit and restart request from the controller.

#include "host_object.h"

#include "sdk/vst3/ieditcontroller.h"

#include <atomic>
#include <thread>
#include <vector>

namespace qzhost {

using namespace Steinberg::Vst;

class ComponentHandler : public HostObject<IComponentHandler> {
public:
    enum class EditKind { Begin, Perform, End };
    struct Edit {
        EditKind kind;
        ParamID id;
        ParamValue value; // Perform only
    };

    tresult PLUGIN_API beginEdit(ParamID id) override;
    tresult PLUGIN_API performEdit(ParamID id, ParamValue valueNormalized) override;
    tresult PLUGIN_API endEdit(ParamID id) override;
    tresult PLUGIN_API restartComponent(int32 flags) override;

    const std::vector<Edit>& edits() const { return edits_; }
    const std::vector<int32>& restarts() const { return restarts_; }
    // Calls that did not come from the thread that made the handler (the host's main thread).
    int offThreadCalls() const { return offThreadCalls_; }
    void clear();

private:
    void checkThread();

    std::thread::id mainThread_ = std::this_thread::get_id();
    std::vector<Edit> edits_;
    std::vector<int32> restarts_;
    std::atomic<int> offThreadCalls_{0};
};

} // namespace qzhost
