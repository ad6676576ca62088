#pragma once
// The module's one update handler: the registry of dependents behind FObject::changed.

#include "sdk/vst3/funknown.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace Steinberg {

class UpdateHandler final : public IUpdateHandler {
public:
    // The handler, created on first request when `create` is set; null if it does not exist yet.
    static UpdateHandler* instance(bool create = true);

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    // A dependent may be registered more than once; each registration is notified.
    tresult PLUGIN_API addDependent(FUnknown* object, IDependent* dependent) override;
    // Removes every registration of the dependent on the object.
    tresult PLUGIN_API removeDependent(FUnknown* object, IDependent* dependent) override;
    tresult PLUGIN_API triggerUpdates(FUnknown* object, int32 message) override;
    tresult PLUGIN_API deferUpdates(FUnknown* object, int32 message) override;

    // Delivers queued updates (all objects when `object` is null).
    void triggerDeferedUpdates(FUnknown* object = nullptr);
    int32 countDependents(FUnknown* object);
    // Forgets an object that is going away, as observed object and as dependent.
    void forgetObject(FUnknown* object, IDependent* asDependent);

private:
    UpdateHandler() = default;
    void notify(FUnknown* object, int32 message);

    std::recursive_mutex mutex;
    std::map<FUnknown*, std::vector<IDependent*>> dependents;
    std::vector<std::pair<FUnknown*, int32>> deferred;
};

} // namespace Steinberg
