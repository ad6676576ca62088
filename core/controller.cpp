/*
 * Keeps the plug-in's normalized parameters on the controller side, creates the editor view with
 * its bindings, and links the page to the processor through messages and meter blocks. Host
 * changes, restored state and presets all pass through setParamNormalized, which notices when a
 * value alters the latency and schedules one delayed restart; onTimer reports it to the host once
 * the values have settled. Restoring processor state starts from the defaults, while the
 * controller's own state carries UI size, display mode and current preset. What initialize
 * registers, terminate takes back before the base class shuts down.
 */
#include "core/controller.h"

#include "core/controller_messages.h"
#include "core/param_ids.h"
#include "core/parameters.h"
#include "core/state_format.h"
#include "core/state_stream.h"
#include "core/user_data_folder.h"
#include "editor/qz_bindings.h"
#include "editor/qz_editor_view.h"
#include "editor/ui_size_registry.h"
#include "editor/webview/webview_controller_bindings.h"
#include "core/file_system.h"
#include "presets/preset_bindings.h"
#include "presets/preset_file.h"
#include "update/update_bindings.h"
#include "update/update_checker.h"

#include <cmath>
#include <cstring>

namespace VarnossQZ {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int64_t kRestartDelayNs = 150'000'000; // settle time after the last latency change
// The deadline is only looked at on a tick, so the restart comes at the first tick at or after 150
// ms, normally within 200 ms of the last change.
constexpr uint32 kRestartTimerMs = 50;

// Whether a change of this parameter from `before` to `after` changes the latency.
bool changesLatency(ParamID id, double before, double after)
{
    switch (id) {
    // Compared as raw values, so even the smallest move counts.
    case kLookahead:
        return after != before;
    // Switches and choices are decoded before comparing, so a move that stays within the same step
    // does not restart anything.
    case kMultiband:
    case kSpectral:
        return isSwitchOn(after) != isSwitchOn(before);
    case kMbPhase:
        return choiceIndex(after, 2) != choiceIndex(before, 2);
    case kSpectralQuality:
        return choiceIndex(after, 3) != choiceIndex(before, 3);
    default:
        return false;
    }
}

} // namespace

// The cast names the base that receives the data exchange callbacks. The clock starts out
// callable, so now() works without setClock.
VarnossQZController::VarnossQZController()
    : dataExchangeReceiver(static_cast<IDataExchangeReceiver*>(this)), clock(steadyNanoseconds)
{
}

VarnossQZController::~VarnossQZController() = default;

// ---- FUnknown -------------------------------------------------------------------------------

tresult PLUGIN_API VarnossQZController::queryInterface(const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    // Asked first because this interface is added by this class; the other ids go to the base
    // class.
    if (answerInterface<IDataExchangeReceiver>(this, iid, obj))
        return kResultOk;
    return EditControllerEx1::queryInterface(iid, obj);
}

uint32 PLUGIN_API VarnossQZController::addRef()
{
    // The added interface shares the base class's reference count, so a pointer obtained through
    // either one keeps the whole object alive.
    return EditControllerEx1::addRef();
}

uint32 PLUGIN_API VarnossQZController::release()
{
    return EditControllerEx1::release();
}

// ---- life -----------------------------------------------------------------------------------

tresult PLUGIN_API VarnossQZController::initialize(FUnknown* context)
{
    const tresult result = EditControllerEx1::initialize(context);
    // After a failure in the base class nothing has been registered or attached here.
    if (result != kResultOk)
        return result;
    attachReaperHost(reaper, context);
    registerUiSize(this);
    // The first controller of the process may start the one update check.
    UpdateChecker::instance()->init({"varnossqz", kPluginVersion, updateSettingsPath(), updateCachePath()});
    registerParameters(parameters);
    return kResultOk;
}

tresult PLUGIN_API VarnossQZController::terminate()
{
    // The timer goes first, so no tick can reach a controller that is being taken down. Clearing
    // both flags lets a later change create a new timer.
    if (restartTimer) {
        restartTimer->stop();
        restartTimer.reset();
    }
    restartPending = false;
    restartTimerRunning = false;
    // The page's subscriptions go before the parameters do.
    if (controllerBindings)
        controllerBindings->UnsubscribeAll();
    unregisterUiSize(this);
    detachReaperHost(reaper);
    return EditControllerEx1::terminate();
}

// ---- editor ---------------------------------------------------------------------------------

IPlugView* PLUGIN_API VarnossQZController::createView(FIDString name)
{
    if (!name || std::strcmp(name, ViewType::kEditor) != 0)
        return nullptr;
    // Made once; every later view gets the same sets.
    if (!controllerBindings)
        controllerBindings = std::make_unique<webhost::WebviewControllerBindings>(this);
    if (!qzBindings)
        qzBindings = std::make_unique<QzBindings>(this);
    if (!presetBindings)
        presetBindings = std::make_unique<PresetBindings>(this);
    // The scope's first poll should not wait for the poll interval.
    lastRecordArmPoll = 0;
    pollRecordArm();
    if (!updateBindings)
        updateBindings = std::make_unique<UpdateBindings>();
    // Paired with the message sent by editorDestroyed, so the processor knows when an editor
    // exists.
    sendEditorOpen(true);
    return createEditorView(this, &editorTitle, bindingList());
}

std::vector<webhost::Bindings*> VarnossQZController::bindingList() const
{
    // The pointers are borrowed: the controller keeps ownership and must outlive their use. Sets
    // not made yet are left out, so the list holds no null entry.
    std::vector<webhost::Bindings*> list;
    for (webhost::Bindings* bindings : {static_cast<webhost::Bindings*>(controllerBindings.get()),
                                        static_cast<webhost::Bindings*>(qzBindings.get()),
                                        static_cast<webhost::Bindings*>(presetBindings.get()),
                                        static_cast<webhost::Bindings*>(updateBindings.get())})
        if (bindings)
            list.push_back(bindings);
    return list;
}

void VarnossQZController::editorDestroyed(EditorView*)
{
    // The view has deleted its browser: nothing may be pushed to it any more.
    if (controllerBindings)
        controllerBindings->DetachWebview();
    // A monitor mode must not outlast the editor. The message is skipped when the mode is already
    // 0.
    if (monitorMode != 0) {
        monitorMode = 0;
        sendIntMessage(kMonitorMessage, kMonitorAttribute, 0);
    }
    sendEditorOpen(false);
}

void VarnossQZController::sendEditorOpen(bool open)
{
    sendIntMessage(kEditorOpenMessage, kEditorOpenAttribute, open ? 1 : 0);
}

void VarnossQZController::setMonitorMode(int32 mode)
{
    // Anything but 1 or 2 becomes 0, so a mode of 3 or -1 switches monitoring off.
    monitorMode = mode == 1 || mode == 2 ? mode : 0;
    sendIntMessage(kMonitorMessage, kMonitorAttribute, monitorMode);
}

void VarnossQZController::sendIntMessage(const char* id, const char* attribute, int64_t value)
{
    // The new message arrives with one reference, which owned() takes over and releases on return.
    // If none can be allocated, the value is silently not sent.
    IPtr<IMessage> message = owned(allocateMessage());
    if (!message)
        return;
    message->setMessageID(id);
    if (IAttributeList* attributes = message->getAttributes())
        attributes->setInt(attribute, value);
    sendMessage(message);
}

// ---- messages -------------------------------------------------------------------------------

tresult PLUGIN_API VarnossQZController::notify(IMessage* message)
{
    if (!message || !message->getMessageID())
        return kInvalidArgument;
    // Where the host lacks the data exchange API, the SDK sends the blocks as ordinary messages.
    // The receiver picks those out here and passes them to the queue callbacks below; other
    // messages go on to the base class.
    if (dataExchangeReceiver.onMessage(message))
        return kResultOk;
    return ComponentBase::notify(message);
}

// ---- parameters -----------------------------------------------------------------------------

tresult PLUGIN_API VarnossQZController::setParamNormalized(ParamID id, ParamValue value)
{
    // Refused before it is stored, since clamping to a range does not reliably remove a NaN.
    if (!std::isfinite(value))
        return kInvalidArgument;
    const double before = getParamNormalized(id);
    const tresult result = EditControllerEx1::setParamNormalized(id, value);
    if (result != kResultOk)
        return result;
    // The value is read back because the base class clamps it: writing 1.2 to a parameter already
    // at 1 stores 1 again and causes no restart.
    if (changesLatency(id, before, getParamNormalized(id)))
        scheduleLatencyRestart();
    return kResultOk;
}

void VarnossQZController::setParamToDefault(ParamID id)
{
    // Sets the controller's copy only; unlike applyPresetValue it reports no edit to the host.
    setParamNormalized(id, defaultNormalized(id));
}

void VarnossQZController::resetParamsToDefaults()
{
    forEachParamId([this](ParamId id) { setParamToDefault(id); });
}

// ---- latency restart ------------------------------------------------------------------------

void VarnossQZController::setClock(Clock newClock)
{
    // An empty function brings back the steady clock, so now() never calls an empty one.
    clock = newClock ? std::move(newClock) : Clock(steadyNanoseconds);
}

int64_t VarnossQZController::now() const
{
    return clock();
}

void VarnossQZController::scheduleLatencyRestart()
{
    // Each change moves the deadline: changes at 0 and 100 ms give one restart, not before 250 ms.
    // A timer already running is kept and simply finds the later deadline.
    restartDeadline = now() + kRestartDelayNs;
    restartPending = true;
    if (restartTimerRunning)
        return;
    restartTimer = owned(Timer::create(this, kRestartTimerMs));
    restartTimerRunning = static_cast<bool>(restartTimer);
    if (!restartTimerRunning) {
        // Without a timer the restart cannot wait for the value to settle.
        restartPending = false;
        if (IComponentHandler* handler = getComponentHandler())
            handler->restartComponent(kLatencyChanged);
    }
}

void VarnossQZController::onTimer(Timer* timer)
{
    // Early ticks return with the timer still running, so the deadline is checked again 50 ms
    // later.
    if (!restartPending || now() < restartDeadline)
        return;
    restartPending = false;
    if (timer)
        timer->stop();
    // Cleared before the host is called, because the host may change a parameter while handling
    // the restart, and that change must be able to start a new timer.
    restartTimerRunning = false;
    if (IComponentHandler* handler = getComponentHandler())
        handler->restartComponent(kLatencyChanged);
}

// ---- meters ---------------------------------------------------------------------------------

void PLUGIN_API VarnossQZController::queueOpened(DataExchangeUserContextID, uint32, TBool& dispatchOnBackgroundThread)
{
    // Keeps delivery off a background thread, so the blocks arrive on the main thread.
    dispatchOnBackgroundThread = false;
}

void PLUGIN_API VarnossQZController::queueClosed(DataExchangeUserContextID) {}

void PLUGIN_API VarnossQZController::onDataExchangeBlocksReceived(DataExchangeUserContextID, uint32 numBlocks,
                                                                   DataExchangeBlock* blocks, TBool)
{
    // The callback combines the played flag it is given with the record-arm state last stored by
    // pollRecordArm.
    meters.receive(blocks, numBlocks, [this](bool played) { return historyAllowed(played); });
}

MeterSnapshot VarnossQZController::takeMeterSnapshot()
{
    return meters.take();
}

void VarnossQZController::pollRecordArm()
{
    // The qualified name is needed: a plain call would find this member function instead of the
    // free one. The free function gets the stored flag and poll time along with the current time.
    VarnossQZ::pollRecordArm(reaper, recordArmed, lastRecordArmPoll, now());
}

bool VarnossQZController::historyAllowed(bool transportPlayed) const
{
    return VarnossQZ::historyAllowed(reaper, recordArmed, transportPlayed);
}

// ---- state ----------------------------------------------------------------------------------

tresult PLUGIN_API VarnossQZController::setComponentState(IBStream* state)
{
    if (!state)
        return kResultFalse;
    std::vector<ParamPair> pairs;
    // Decoding finishes before any parameter is touched, so unreadable state leaves the current
    // values alone.
    if (!decodeProcessorState(readAllBytes(state), pairs))
        return kResultFalse;
    // Parameters the state does not mention, or whose value is not accepted below, end up at their
    // defaults instead of keeping the previous session's values. Passing through the defaults may
    // request several latency restarts, which the timer merges into one.
    resetParamsToDefaults();
    for (const ParamPair& pair : pairs) {
        if (const std::optional<double> value = acceptedParamValue(pair))
            setParamNormalized(pair.id, *value);
    }
    return kResultOk;
}

tresult PLUGIN_API VarnossQZController::getState(IBStream* state)
{
    if (!state)
        return kResultFalse;
    // Parameter values are not written as such here; they come back through setComponentState.
    const Bytes bytes = encodeControllerState(getUiSizeState(this), displayMode, currentPreset);
    return writeAllBytes(state, bytes);
}

tresult PLUGIN_API VarnossQZController::setState(IBStream* state)
{
    if (!state)
        return kResultFalse;
    ControllerStateContent content = decodeControllerState(readAllBytes(state));
    // The preset is replaced in every case, while UI size and display mode keep their present
    // values when the state lacks them.
    currentPreset = std::move(content.preset);
    if (content.uiSize)
        setUiSizeState(this, *content.uiSize);
    if (content.displayMode)
        setDisplayMode(*content.displayMode);
    return kResultOk;
}

// ---- presets --------------------------------------------------------------------------------

bool VarnossQZController::savePresetFile(const std::string& path, const std::string& name)
{
    std::map<std::uint32_t, double> values;
    // The values are collected while the text is being made, so the reset values kept in memory
    // are the same ones that went into the file.
    const std::string text = presetFileText([&](ParamId id) {
        const double value = getParamNormalized(id);
        values[id] = value;
        return value;
    });
    // The current preset changes only after the file has been written; a failed save leaves the
    // earlier one in force.
    if (!replaceTextFile(path, text))
        return false;
    currentPreset.name = name;
    currentPreset.values = std::move(values);
    return true;
}

void VarnossQZController::applyPresetValue(ParamID id, double value)
{
    setParamNormalized(id, value);
    // setParamNormalized alone changes only the controller. The begin, perform and end calls
    // report the change to the host as a complete edit, which needs a component handler.
    if (getComponentHandler() != nullptr) {
        beginEdit(id);
        performEdit(id, value);
        endEdit(id);
    }
}

bool VarnossQZController::loadPresetFile(const std::string& path, const std::string& name)
{
    const std::optional<std::string> text = readFileBytes(path);
    if (!text)
        return false;
    const std::vector<PresetLine> lines = parsePresetText(*text);
    // Still before the first parameter change, so a file without usable lines fails with no
    // effect.
    if (lines.empty())
        return false;
    std::map<std::uint32_t, double> values;
    bool multibandSeen = false;
    bool spectralSeen = false;
    for (const PresetLine& line : lines) {
        applyPresetValue(line.id, line.value);
        // If an id occurs twice, the later line wins both here and in the parameter.
        values[line.id] = line.value;
        // One line of a section is enough to count it as present. Ids missing from a section that
        // is present keep their current values; only a wholly absent section is reset below.
        multibandSeen = multibandSeen || isMultibandParamId(line.id);
        spectralSeen = spectralSeen || isSpectralParamId(line.id);
    }
    // A preset made before a section existed leaves that section at its defaults.
    forEachParamId([&](ParamId id) {
        if ((!multibandSeen && isMultibandParamId(id)) || (!spectralSeen && isSpectralParamId(id)))
            applyPresetValue(id, defaultNormalized(id));
    });
    currentPreset.name = name;
    currentPreset.values = std::move(values);
    return true;
}

void VarnossQZController::forgetCurrentPreset(const std::string& name)
{
    // Compared by name, so forgetting some other preset leaves the current reset values in place.
    if (currentPreset.name == name)
        currentPreset.clear();
}

double VarnossQZController::knobResetValue(ParamID id)
{
    const Parameter* parameter = getParameterObject(id);
    // Normalized values lie between 0 and 1, so -1 can only mean an unknown id.
    if (parameter == nullptr)
        return -1.0;
    // The preset comes before the default: with 0.7 stored in the preset and the knob since moved
    // to 0.2, the reset value is 0.7.
    if (const auto found = currentPreset.values.find(id); found != currentPreset.values.end())
        return found->second;
    return parameter->getInfo().defaultNormalizedValue;
}

} // namespace VarnossQZ
