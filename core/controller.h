#pragma once
// The edit controller: the parameter list the host shows and automates, the editor-side state,
// the messages to the processor, the meter receipt and the debounced latency restart.

#include "core/current_preset.h"
#include "core/meter_receiver.h"
#include "core/meter_snapshot.h"
#include "core/reaper_host.h"
#include "sdk/vst3/data_exchange.h"
#include "sdk/vst3/edit_controller.h"
#include "sdk/vst3/timer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace webhost {
class Bindings;
class WebviewControllerBindings;
} // namespace webhost

namespace VarnossQZ {

class QzBindings;
class PresetBindings;
class UpdateBindings;

class VarnossQZController : public Steinberg::Vst::EditControllerEx1,
                            public Steinberg::ITimerCallback,
                            public Steinberg::Vst::IDataExchangeReceiver {
public:
    using tresult = Steinberg::tresult;
    using TBool = Steinberg::TBool;
    using uint32 = Steinberg::uint32;
    using int32 = Steinberg::int32;
    using ParamID = Steinberg::Vst::ParamID;
    using ParamValue = Steinberg::Vst::ParamValue;

    // Steady-clock nanoseconds; replaceable for tests.
    using Clock = std::function<int64_t()>;

    VarnossQZController();
    ~VarnossQZController() override;

    // FUnknown
    tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override;
    uint32 PLUGIN_API release() override;

    // Run-time class name.
    static Steinberg::FClassID getFClassID() { return "VarnossQZController"; }
    Steinberg::FClassID isA() const override { return getFClassID(); }
    bool isA(Steinberg::FClassID s) const override { return isTypeOf(s, false); }
    bool isTypeOf(Steinberg::FClassID s, bool askBaseClass = true) const override
    {
        return classIDsEqual(s, getFClassID()) || (askBaseClass && EditControllerEx1::isTypeOf(s, true));
    }

    // IPluginBase
    tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    tresult PLUGIN_API terminate() override;
    // IConnectionPoint
    tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;
    // IEditController
    tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
    tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    tresult PLUGIN_API getState(Steinberg::IBStream* state) override;
    tresult PLUGIN_API setParamNormalized(ParamID id, ParamValue value) override;
    // "editor" only: the web view editor, with the script-binding sets made once per controller.
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;
    void editorDestroyed(Steinberg::Vst::EditorView* view) override;
    // ITimerCallback
    void onTimer(Steinberg::Timer* timer) override;
    // IDataExchangeReceiver
    void PLUGIN_API queueOpened(Steinberg::Vst::DataExchangeUserContextID userContextID, uint32 blockSize,
                                TBool& dispatchOnBackgroundThread) override;
    void PLUGIN_API queueClosed(Steinberg::Vst::DataExchangeUserContextID userContextID) override;
    void PLUGIN_API onDataExchangeBlocksReceived(Steinberg::Vst::DataExchangeUserContextID userContextID,
                                                 uint32 numBlocks, Steinberg::Vst::DataExchangeBlock* blocks,
                                                 TBool onBackgroundThread) override;

    // Every value back to its default, through setParamNormalized; the host is not told.
    void setParamToDefault(ParamID id);
    void resetParamsToDefaults();

    // Messages to the processor.
    void sendEditorOpen(bool open);
    void setMonitorMode(int32 mode);
    int32 getMonitorMode() const { return monitorMode; }

    int32 getDisplayMode() const { return displayMode; }
    void setDisplayMode(int64_t mode) { displayMode = mode == 1 ? 1 : 0; }

    CurrentPreset& getCurrentPreset() { return currentPreset; }

    // Writes the current values as a preset file at path; on success they become the current
    // preset under name. A failed write leaves an earlier file at path as it was.
    bool savePresetFile(const std::string& path, const std::string& name);
    // Applies a preset file's values to the parameters and tells the host; a section the file
    // does not name returns to its defaults. False, with nothing changed, when the file cannot
    // be read or sets no value.
    bool loadPresetFile(const std::string& path, const std::string& name);
    // Forgets the current preset when it has exactly this name (its file was deleted).
    void forgetCurrentPreset(const std::string& name);
    // Where the page resets a knob: the current preset's value, else the default; -1 for an id
    // without a parameter.
    double knobResetValue(ParamID id);

    // What arrived from the processor since the last take.
    MeterSnapshot takeMeterSnapshot();

    // REAPER's record arm, refreshed at most every 100 ms.
    void pollRecordArm();
    bool historyAllowed(bool transportPlayed) const;

    void scheduleLatencyRestart();

    void setClock(Clock clock);

private:
    void sendIntMessage(const char* id, const char* attribute, int64_t value);
    // A value from a preset: to the parameter, then to the host as one edit.
    void applyPresetValue(ParamID id, double value);
    int64_t now() const;
    // The binding sets that exist, in the order the editor registers them.
    std::vector<webhost::Bindings*> bindingList() const;

    Steinberg::IPtr<Steinberg::Timer> restartTimer;
    bool restartTimerRunning = false;
    bool restartPending = false;
    int64_t restartDeadline = 0;
    int32 monitorMode = 0;
    int32 displayMode = 0;
    CurrentPreset currentPreset;
    ReaperHost reaper;
    bool recordArmed = false;
    int64_t lastRecordArmPoll = 0;
    Steinberg::Vst::DataExchangeReceiverHandler dataExchangeReceiver;
    MeterReceiver meters;
    std::unique_ptr<webhost::WebviewControllerBindings> controllerBindings;
    std::unique_ptr<QzBindings> qzBindings;
    std::unique_ptr<PresetBindings> presetBindings;
    std::unique_ptr<UpdateBindings> updateBindings;
    std::string editorTitle = "VarnossQZ";
    Clock clock;
};

} // namespace VarnossQZ
