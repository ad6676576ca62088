#pragma once
// The processing component: buses, the controller's class id and activation.

#include "sdk/vst3/bus.h"
#include "sdk/vst3/component_base.h"
#include "sdk/vst3/fuid.h"
#include "sdk/vst3/icomponent.h"

namespace Steinberg::Vst {

class Component : public ComponentBase, public IComponent {
public:
    Component();
    ~Component() override = default;

    void setControllerClass(const FUID& cid) { controllerClass = cid; }
    void setControllerClass(const TUID cid) { controllerClass = FUID::fromTUID(cid); }

    // Removes every bus, then the base's terminate.
    tresult PLUGIN_API terminate() override;
    tresult PLUGIN_API initialize(FUnknown* context) override { return ComponentBase::initialize(context); }

    // kResultTrue with the class id when one was set, else kResultFalse.
    tresult PLUGIN_API getControllerClassId(TUID classID) override;
    tresult PLUGIN_API setIoMode(IoMode mode) override { return kNotImplemented; }
    int32 PLUGIN_API getBusCount(MediaType type, BusDirection dir) override;
    tresult PLUGIN_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& info) override;
    tresult PLUGIN_API getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override { return kNotImplemented; }
    tresult PLUGIN_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override;
    tresult PLUGIN_API setActive(TBool state) override { return kResultOk; }
    tresult PLUGIN_API setState(IBStream* state) override { return kNotImplemented; }
    tresult PLUGIN_API getState(IBStream* state) override { return kNotImplemented; }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return FObject::addRef(); }
    uint32 PLUGIN_API release() override { return FObject::release(); }

    // Renames a bus; the host learns of it only through restartComponent(kIoTitlesChanged).
    tresult renameBus(MediaType type, BusDirection dir, int32 index, const TChar* newName);
    // The list of one type and direction, or null for an unknown pair.
    BusList* getBusList(MediaType type, BusDirection dir);
    tresult removeAudioBusses();
    tresult removeEventBusses();
    tresult removeAllBusses();

    static FClassID getFClassID() { return "Component"; }
    FClassID isA() const override { return Component::getFClassID(); }
    bool isA(FClassID s) const override { return isTypeOf(s, false); }
    bool isTypeOf(FClassID s, bool askBaseClass = true) const override
    {
        return classIDsEqual(s, Component::getFClassID()) || (askBaseClass && ComponentBase::isTypeOf(s, true));
    }

protected:
    FUID controllerClass;
    BusList audioInputs{kAudio, kInput};
    BusList audioOutputs{kAudio, kOutput};
    BusList eventInputs{kEvent, kInput};
    BusList eventOutputs{kEvent, kOutput};
};

} // namespace Steinberg::Vst
