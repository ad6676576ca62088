// The edit controller: its parameters and the latency restart that waits for them to settle,
// its messages to the processor, its state and the messages it refuses.

#include "plugin_pair.h"

#include "core/controller_messages.h"
#include "core/param_table.h"
#include "core/state_format.h"

#include "memory_stream.h"
#include "messages.h"

#include "sdk/vst3/timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace VarnossQZ;

namespace {

// One millisecond in the clock's unit, nanoseconds.
constexpr int64_t kMs = 1'000'000;

// Timers the test ticks by hand; they only record what the controller does with them.
class ManualTimers {
public:
    // Enters itself in the owner's list when built and leaves it when destroyed, so alive shows
    // which timers the controller still holds, stopped ones included.
    class Manual : public Timer {
    public:
        Manual(ManualTimers& owner, ITimerCallback* callback, uint32 ms) : owner(owner), callback(callback), ms(ms)
        {
            owner.alive.push_back(this);
        }
        ~Manual() override { std::erase(owner.alive, this); }
        void stop() override
        {
            // A repeated stop on the same timer counts once.
            if (!stopped)
                ++owner.stops;
            stopped = true;
        }

        ManualTimers& owner;
        ITimerCallback* callback;
        uint32 ms;
        bool stopped = false;
    };

    // Installs a factory that replaces the real timers for as long as this object lives. With
    // available false the factory returns null, as if no timer could be had.
    explicit ManualTimers(bool available = true)
    {
        setTimerFactory([this, available](ITimerCallback* callback, uint32 ms) -> Timer* {
            if (!available)
                return nullptr;
            ++created;
            lastInterval = ms;
            return new Manual(*this, callback, ms);
        });
    }
    // The factory captures this, so it must be taken out before the object goes.
    ~ManualTimers() { setTimerFactory({}); }

    void tick()
    {
        // Iterates over a copy because a callback may release its timer, which erases it from
        // alive.
        const std::vector<Manual*> now = alive;
        for (Manual* timer : now)
            if (!timer->stopped)
                timer->callback->onTimer(timer);
    }
    int running() const
    {
        return int(std::count_if(alive.begin(), alive.end(), [](const Manual* t) { return !t->stopped; }));
    }

    std::vector<Manual*> alive;
    int created = 0;
    int stops = 0;
    uint32 lastInterval = 0;
};

// Drives a connected pair with a hand-moved clock and hand-ticked timers, so waits take no real
// time and deadlines are exact.
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pair.controller->setClock([this] { return now; });
        // Forgets what the handler recorded during setup, so restarts() counts from the test's own
        // actions.
        pair.handler->clear();
    }

    // Moves the clock in 10 ms steps, ticking the timers every 50 ms since they started.
    void advance(int64_t ms)
    {
        for (int64_t i = 0; i < ms / 10; ++i) {
            now += 10 * kMs;
            // Ticks fall on multiples of 50 ms from the fixture's start, not from a timer's
            // creation: a timer made at 80 ms is first ticked at 100 ms.
            if ((now - start) % (50 * kMs) == 0)
                timers.tick();
        }
    }
    void set(ParamID id, double value) { ASSERT_EQ(pair.controller->setParamNormalized(id, value), kResultOk); }
    size_t restarts() const { return pair.handler->restarts().size(); }

    // Must come before pair: the factory is then in place before the controller exists and is
    // removed after the controller is gone.
    ManualTimers timers;
    qztest::PluginPair pair;
    int64_t start = 1000 * kMs;
    int64_t now = start;
};

} // namespace

// ---- parameters -----------------------------------------------------------------------------

TEST_F(ControllerTest, RegistersTheWholeParameterList)
{
    const auto table = parameterTable();
    ASSERT_EQ(pair.controller->getParameterCount(), int32(table.size()));
    // The literal makes a change in the table's size show up here, which the comparison with the
    // controller alone would not.
    ASSERT_EQ(table.size(), 49u);
    for (int32 i = 0; i < pair.controller->getParameterCount(); ++i) {
        ParameterInfo info;
        ASSERT_EQ(pair.controller->getParameterInfo(i, info), kResultOk);
        EXPECT_EQ(info.id, table[size_t(i)].id);
        // A float near 1 is off by at most about 3e-8, so 1e-7 accepts the rounding and little
        // else.
        EXPECT_EQ(info.flags, table[size_t(i)].flags) << info.id;
        // The values came from the processor's state, stored as floats.
        EXPECT_NEAR(pair.controller->getParamNormalized(info.id), table[size_t(i)].defaultNormalized, 1e-7) << info.id;
    }
}

TEST_F(ControllerTest, RefusesValuesThatAreNotFinite)
{
    set(kMix, 0.4);
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(pair.controller->setParamNormalized(kMix, bad), kInvalidArgument);
        // The lookahead is tried as well because a change to it starts the restart timer; a
        // refused value must not, as the timer count below confirms.
        EXPECT_EQ(pair.controller->setParamNormalized(kLookahead, bad), kInvalidArgument);
    }
    EXPECT_DOUBLE_EQ(pair.controller->getParamNormalized(kMix), 0.4);
    EXPECT_EQ(timers.created, 0);
    // An unknown id with a valid value gives a different result from a known id with a bad value.
    EXPECT_EQ(pair.controller->setParamNormalized(4242, 0.5), kResultFalse);
}

// ---- latency restart ------------------------------------------------------------------------

TEST_F(ControllerTest, RestartsOnceAfterTheLastLookaheadMoveSettles)
{
    set(kLookahead, 0.1);
    advance(40);
    set(kLookahead, 0.2);
    advance(40);
    set(kLookahead, 0.3); // at 80 ms: the restart is due at 230 ms, the first tick after is 250 ms
    // The three moves share one timer; the later ones push the deadline back instead of creating
    // another.
    EXPECT_EQ(timers.created, 1);
    EXPECT_EQ(timers.lastInterval, 50u);
    advance(160); // 240 ms
    // The last tick was at 200 ms, 120 ms after the last move and so short of the 150 ms wait.
    EXPECT_EQ(restarts(), 0u);
    advance(10); // 250 ms
    ASSERT_EQ(restarts(), 1u);
    EXPECT_EQ(pair.handler->restarts()[0], kLatencyChanged);
    // The timer is stopped once the restart has gone out, so the 500 ms that follow bring no
    // second one.
    EXPECT_EQ(timers.running(), 0);
    advance(500);
    EXPECT_EQ(restarts(), 1u);

    // The next change starts a fresh timer.
    set(kLookahead, 0.4);
    EXPECT_EQ(timers.created, 2);
    // Set at 750 ms, so the wait ends at 900 ms and 200 ms leaves room for the tick.
    advance(200);
    EXPECT_EQ(restarts(), 2u);
}

TEST_F(ControllerTest, OnlyLatencyRelevantChangesRestart)
{
    // One step of a parameter from one value to another, and whether that step must cause a
    // restart.
    struct Case {
        ParamID id;
        double from;
        double to;
        bool restarts;
    };
    // Several parameters matter only when they cross a switching point: kMultiband from 0.3 to 0.4
    // stays on one side, 0.4 to 0.6 does not. For kLookahead the small step from 0.25 to 0.26 is
    // enough, while setting 0.25 again is no change.
    const Case cases[] = {
        {kMultiband, 0.3, 0.4, false},      {kMultiband, 0.4, 0.6, true},
        {kSpectral, 0.6, 1.0, false},       {kSpectral, 0.6, 0.2, true},
        {kMbPhase, 0.2, 0.4, false},        {kMbPhase, 0.4, 0.6, true},
        {kSpectralQuality, 0.5, 0.6, false}, {kSpectralQuality, 0.6, 0.7, true},
        {kLookahead, 0.25, 0.25, false},    {kLookahead, 0.25, 0.26, true},
        {kMix, 0.1, 0.9, false},            {kAttack, 0.0, 1.0, false},
        {kMbBands, 0.0, 1.0, false},        {kBypass, 0.0, 1.0, false},
    };
    for (const Case& c : cases) {
        set(c.id, c.from);
        advance(300); // let any restart of the set-up go out
        pair.handler->clear();
        set(c.id, c.to);
        // Long enough for the 150 ms wait and the next 50 ms tick, so a count of 0 means no
        // restart rather than one still pending.
        advance(300);
        EXPECT_EQ(restarts(), c.restarts ? 1u : 0u) << c.id << " " << c.from << " -> " << c.to;
    }
}

TEST_F(ControllerTest, RestartsAtOnceWithoutATimer)
{
    // Replaces the factory of the fixture's own timers, so the controller gets null when it asks
    // for one.
    ManualTimers none(false);
    set(kLookahead, 0.5);
    // No time has passed: without a timer the restart goes out inside setParamNormalized, and a
    // second change sends its own.
    ASSERT_EQ(restarts(), 1u);
    set(kMultiband, 1.0);
    EXPECT_EQ(restarts(), 2u);
    EXPECT_EQ(pair.handler->restarts()[1], kLatencyChanged);
}

TEST_F(ControllerTest, TerminateDropsAPendingRestart)
{
    set(kLookahead, 0.5);
    advance(100);
    // 100 ms is inside the wait, so the restart is still pending when terminate comes.
    ASSERT_EQ(timers.running(), 1);
    pair.controller->terminate();
    EXPECT_EQ(timers.running(), 0);
    EXPECT_TRUE(timers.alive.empty()); // released
    advance(300);
    EXPECT_EQ(restarts(), 0u);
    // A terminated controller must accept the same host again.
    ASSERT_EQ(pair.controller->initialize(static_cast<IHostApplication*>(pair.host.get())), kResultOk);
}

TEST_F(ControllerTest, ARestartWithoutAComponentHandlerIsDropped)
{
    pair.controller->setComponentHandler(nullptr);
    set(kLookahead, 0.5);
    advance(300);
    // The timer runs out and stops although there is nobody to tell; the restart is not kept for
    // later.
    EXPECT_EQ(timers.running(), 0);
    pair.controller->setComponentHandler(pair.handler);
    advance(300);
    // A handler that arrives afterwards does not receive the restart that fell due without it.
    EXPECT_EQ(restarts(), 0u);
}

TEST_F(ControllerTest, ComponentStateSetsTheValuesAndRestartsForLatency)
{
    // Set on the processor directly, so these values have to reach the controller through the
    // state stream.
    pair.processor->setParam(kLookahead, 0.6);
    pair.processor->setParam(kAttack, 0.9);
    pair.processor->setParam(kBypass, 1.0);
    auto stream = owned(new qzhost::MemoryStream);
    ASSERT_EQ(pair.processor->getState(stream), kResultOk);
    stream->rewind();
    set(kMix, 0.2); // not in the processor's state any more: back to the default
    ASSERT_EQ(pair.controller->setComponentState(stream), kResultOk);
    EXPECT_NEAR(pair.controller->getParamNormalized(kLookahead), 0.6, 1e-7);
    EXPECT_NEAR(pair.controller->getParamNormalized(kAttack), 0.9, 1e-7);
    EXPECT_EQ(pair.controller->getParamNormalized(kBypass), 1.0);
    EXPECT_EQ(pair.controller->getParamNormalized(kMix), 1.0);
    // Loading a state must not be reported to the host as edits made by the user.
    EXPECT_TRUE(pair.handler->edits().empty());
    advance(200);
    // Several values changed in one load, but a single restart covers them.
    EXPECT_EQ(restarts(), 1u);

    // A blob with the controller's own magic is not a component state. It must be refused and
    // leave the values loaded above in place.
    Bytes foreign = encodeStateBlob(kControllerMagic, 1, {});
    auto wrong = owned(new qzhost::MemoryStream(std::vector<char>(foreign.begin(), foreign.end())));
    EXPECT_EQ(pair.controller->setComponentState(wrong), kResultFalse);
    EXPECT_NEAR(pair.controller->getParamNormalized(kLookahead), 0.6, 1e-7);
    EXPECT_EQ(pair.controller->setComponentState(nullptr), kResultFalse);
}

// ---- own state ------------------------------------------------------------------------------

TEST_F(ControllerTest, OwnStateRoundTripsByteForByte)
{
    auto stream = owned(new qzhost::MemoryStream);
    ASSERT_EQ(pair.controller->getState(stream), kResultOk);
    // Pins the size of the state of a controller with no preset values, so a change of layout is
    // noticed.
    EXPECT_EQ(stream->bytes().size(), 60u);

    pair.controller->setDisplayMode(1);
    pair.controller->getCurrentPreset().name = "Snappy Kick";
    pair.controller->getCurrentPreset().values = {{kAttack, 0.75}, {kMix, 0.5}};
    auto saved = owned(new qzhost::MemoryStream);
    ASSERT_EQ(pair.controller->getState(saved), kResultOk);

    // A second pair starts from defaults, so what it reports after setState must have come from
    // the stream.
    qztest::PluginPair other;
    saved->rewind();
    ASSERT_EQ(other.controller->setState(saved), kResultOk);
    EXPECT_EQ(other.controller->getDisplayMode(), 1);
    EXPECT_EQ(other.controller->getCurrentPreset().name, "Snappy Kick");
    auto again = owned(new qzhost::MemoryStream);
    ASSERT_EQ(other.controller->getState(again), kResultOk);
    // Comparing the bytes also covers fields that the checks above do not read one by one.
    EXPECT_EQ(again->bytes(), saved->bytes());

    // A blob that does not decode still empties the current preset.
    auto junk = owned(new qzhost::MemoryStream(std::vector<char>{'x', 'y'}));
    EXPECT_EQ(other.controller->setState(junk), kResultOk);
    EXPECT_TRUE(other.controller->getCurrentPreset().name.empty());
    // Only the preset was emptied; the display mode from the earlier load stays at 1.
    EXPECT_EQ(other.controller->getDisplayMode(), 1);
    EXPECT_EQ(other.controller->setState(nullptr), kResultFalse);
    EXPECT_EQ(other.controller->getState(nullptr), kResultFalse);
}

TEST_F(ControllerTest, KeepsASavedEditorSizeThroughALoadAndSave)
{
    UiSizeState fixed;
    fixed.mode = kUiModeFixed;
    fixed.scale = 1.5;
    fixed.width = 1200;
    fixed.height = 700;
    // Built with the encoder directly, since no editor is opened here to produce a size.
    const Bytes blob = encodeControllerState(fixed, 0, CurrentPreset{});
    auto saved = owned(new qzhost::MemoryStream(std::vector<char>(blob.begin(), blob.end())));
    ASSERT_EQ(pair.controller->setState(saved), kResultOk);
    auto again = owned(new qzhost::MemoryStream);
    ASSERT_EQ(pair.controller->getState(again), kResultOk);
    // The saved size has to survive even though the controller did nothing with it in between.
    EXPECT_EQ(again->bytes(), std::vector<char>(blob.begin(), blob.end()));
}

// ---- messages -------------------------------------------------------------------------------

TEST_F(ControllerTest, TellsTheProcessorAboutTheEditorAndTheMonitor)
{
    VarnossQZController& controller = *pair.controller;
    VarnossQZProcessor& processor = *pair.processor;
    controller.sendEditorOpen(true);
    EXPECT_TRUE(processor.isEditorOpen());

    // Pairs of the mode asked for and the mode expected. 5 and -3 are out of range and become 0.
    const std::pair<int32, int32> modes[] = {{2, 2}, {2, 2}, {1, 1}, {5, 0}, {-3, 0}, {1, 1}};
    for (auto [asked, got] : modes) {
        const int before = pair.controllerProxy->messagesPassed();
        controller.setMonitorMode(asked);
        EXPECT_EQ(controller.getMonitorMode(), got);
        EXPECT_EQ(processor.monitorModeRequested(), got);
        // One message per call, even when 2 is asked for twice in a row and the mode does not
        // change.
        EXPECT_EQ(pair.controllerProxy->messagesPassed(), before + 1) << asked;
    }

    // Closing with monitoring on: "mode" 0 first, then "open" 0.
    int before = pair.controllerProxy->messagesPassed();
    controller.editorDestroyed(nullptr);
    EXPECT_EQ(pair.controllerProxy->messagesPassed(), before + 2);
    EXPECT_FALSE(processor.isEditorOpen());
    EXPECT_EQ(processor.monitorModeRequested(), 0);
    EXPECT_EQ(controller.getMonitorMode(), 0);

    // Closing with monitoring off sends only "open" 0.
    controller.sendEditorOpen(true);
    before = pair.controllerProxy->messagesPassed();
    controller.editorDestroyed(nullptr);
    EXPECT_EQ(pair.controllerProxy->messagesPassed(), before + 1);
}

TEST_F(ControllerTest, OffersNoViewButTheEditor)
{
    const int before = pair.controllerProxy->messagesPassed();
    EXPECT_EQ(pair.controller->createView("other"), nullptr);
    // The comparison is exact: a capital letter or a trailing space is enough for a refusal.
    EXPECT_EQ(pair.controller->createView("Editor"), nullptr);
    EXPECT_EQ(pair.controller->createView("editor "), nullptr);
    EXPECT_EQ(pair.controller->createView(nullptr), nullptr);
    EXPECT_EQ(pair.controllerProxy->messagesPassed(), before);
    EXPECT_FALSE(pair.processor->isEditorOpen());
}

TEST_F(ControllerTest, NotifyRefusesWhatItCannotRead)
{
    EXPECT_EQ(pair.controller->notify(nullptr), kInvalidArgument);
    auto noId = owned(new qzhost::Message);
    // A message without an id counts as a bad argument, whereas an unknown id is merely not
    // handled.
    EXPECT_EQ(pair.controller->notify(noId), kInvalidArgument);
    auto other = owned(new qzhost::Message);
    other->setMessageID("VarnossQZ.Unknown");
    EXPECT_EQ(pair.controller->notify(other), kResultFalse);
    // A data-exchange message without its data is not taken either.
    auto empty = owned(new qzhost::Message);
    empty->setMessageID("DataExchange");
    EXPECT_EQ(pair.controller->notify(empty), kResultFalse);
    // The refused message must not have marked the meter data as new.
    EXPECT_FALSE(pair.controller->takeMeterSnapshot().fresh);
}

TEST_F(ControllerTest, FallbackBlocksFromMessagesReachTheSnapshot)
{
    MeterBlock record;
    // Zeroes the padding as well as the fields, because the record is passed on as raw bytes.
    std::memset(&record, 0, sizeof record);
    record.version = kMeterBlockVersion;
    record.hitCount = 3;
    record.inputPeakDb[0] = record.inputPeakDb[1] = -6.0f;
    auto message = owned(new qzhost::Message);
    message->setMessageID("DataExchange");
    message->getAttributes()->setInt("UserContextID", 0);
    // The whole record travels as one binary attribute, and its size has to be that of a
    // MeterBlock.
    message->getAttributes()->setBinary("Data", &record, sizeof record);
    EXPECT_EQ(pair.controller->notify(message), kResultOk);
    const MeterSnapshot snapshot = pair.controller->takeMeterSnapshot();
    EXPECT_TRUE(snapshot.fresh);
    EXPECT_EQ(snapshot.hits, 3u);
    // Checks the second channel, so that a copy of just the first would fail.
    EXPECT_EQ(snapshot.in[1], -6.0f);
}

TEST_F(ControllerTest, AsksForMainThreadDelivery)
{
    // Starts as true, so the false below can only have been written by queueOpened.
    TBool background = true;
    pair.controller->queueOpened(0, kMeterBlockSize, background);
    EXPECT_FALSE(background);
}

TEST_F(ControllerTest, AnswersItsInterfacesAndClassNames)
{
    void* obj = nullptr;
    ASSERT_EQ(pair.controller->queryInterface(IDataExchangeReceiver::iid, &obj), kResultOk);
    // With several base classes an interface pointer may differ from the object's address, so the
    // result must be exactly the cast to this base.
    EXPECT_EQ(obj, static_cast<IDataExchangeReceiver*>(pair.controller.get()));
    static_cast<IDataExchangeReceiver*>(obj)->release();
    for (const Uid& iid : {IEditController::iid, IEditController2::iid, IUnitInfo::iid, IPluginBase::iid,
                           IConnectionPoint::iid, FUnknown::iid}) {
        obj = nullptr;
        ASSERT_EQ(pair.controller->queryInterface(iid, &obj), kResultOk);
        // A successful query adds a reference, which has to be given back or the controller would
        // not be destroyed.
        static_cast<FUnknown*>(obj)->release();
    }
    // The audio interface belongs to the processor, a separate object, so the controller must
    // refuse it.
    EXPECT_EQ(pair.controller->queryInterface(IAudioProcessor::iid, &obj), kNoInterface);
    EXPECT_STREQ(pair.controller->isA(), "VarnossQZController");
    for (const char* name : {"VarnossQZController", "EditControllerEx1", "EditController", "ComponentBase", "FObject"})
        EXPECT_TRUE(pair.controller->isTypeOf(name)) << name;
    // Passing false asks about the class itself, without the base classes accepted above.
    EXPECT_FALSE(pair.controller->isTypeOf("EditController", false));
}
