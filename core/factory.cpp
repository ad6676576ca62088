/*
 * Describes the processor and controller classes to the host and pairs each description with the
 * function that makes an instance. getPluginFactory ties these together: it shares a factory that
 * exists, or builds one and registers both classes.
 */
#include "core/factory.h"

#include "core/controller.h"
#include "core/processor.h"
#include "sdk/vst3/plugin_factory.h"

namespace VarnossQZ {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

const PClassInfo2& processorEntry()
{
    static const PClassInfo2 entry(processorClassId, PClassInfo::kManyInstances, kVstAudioEffectClass, "VarnossQZ",
                                   kDistributable, PlugType::kFxDynamics, "", kPluginVersion, kVstVersionString);
    return entry;
}

const PClassInfo2& controllerEntry()
{
    // The factory gets this object's address, so it is static and outlives the call.
    static const PClassInfo2 entry(controllerClassId, PClassInfo::kManyInstances, kVstComponentControllerClass,
                                   "VarnossQZController", 0, "", "", kPluginVersion, kVstVersionString);
    return entry;
}

} // namespace

FUnknown* createInstanceProcessor(void*)
{
    return static_cast<IAudioProcessor*>(new VarnossQZProcessor());
}

FUnknown* createInstanceController(void*)
{
    // The controller inherits FUnknown through more than one base; the cast picks one, as a direct
    // conversion would be ambiguous.
    return static_cast<IEditController*>(new VarnossQZController());
}

IPluginFactory* getPluginFactory()
{
    if (IPluginFactory* existing = gPluginFactory) {
        // This caller gets a reference of its own.
        existing->addRef();
        return existing;
    }
    // The reference that creation gives is the host's.
    auto* factory = new CPluginFactory(PFactoryInfo(kVendor, kVendorUrl, kVendorEmail, PFactoryInfo::kUnicode));
    factory->registerClass(&processorEntry(), createInstanceProcessor);
    factory->registerClass(&controllerEntry(), createInstanceController);
    return factory;
}

} // namespace VarnossQZ
