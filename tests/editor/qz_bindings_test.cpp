// The product's script functions as the page calls them: their arguments, results and effects.

#include "controller_fixture.h"
#include "view_doubles.h"

#include "editor/host_keys.h"
#include "editor/meters_json.h"
#include "editor/ui_size_registry.h"

#include <cstring>
#include <limits>

using namespace VarnossQZ;
using webhost::json;

namespace {

using QzFunctions = qztest::ControllerFixture;

const json kUnanswered = "unanswered";

// Builds a block whose neighbouring fields hold different values, so that a mixed-up field shows
// in the JSON, with NaN or infinity where the replacement values are to be checked.
MeterBlock meterBlock()
{
    MeterBlock b;
    // Zeroing first matters for the expectations: entries not set below, such as bandBoostDb[2]
    // and bandCutDb[0], must read back as 0.0.
    std::memset(&b, 0, sizeof b);
    b.version = kMeterBlockVersion;
    b.sliceCount = 3;
    b.secondsPerSlice = 0.001f;
    b.sampleRate = 48000.0f;
    b.flags = kBlockClipped | kBlockTransportPlayed;
    b.latencySamples = 64;
    b.inputPeakDb[0] = -6.0f;
    b.inputPeakDb[1] = -7.5f;
    b.outputPeakDb[0] = -3.0f;
    b.outputPeakDb[1] = -4.0f;
    b.gainMaxDb = 5.0f;
    b.gainMinDb = -2.5f;
    b.clipMaxDb = 1.25f;
    b.detectorPeakDb = -12.0f;
    b.hitCount = 2;
    for (int i = 0; i < 3; ++i) {
        b.sliceInputDb[i] = -10.0f - i;
        b.sliceOutputDb[i] = -20.0f - i;
        b.sliceGainMaxDb[i] = 1.0f + i;
        b.sliceGainMinDb[i] = -1.0f - i;
        b.sliceFlags[i] = std::uint8_t(i);
    }
    b.hitId = 9;
    b.hitTotal = 2;
    b.hitPre = 1;
    b.pointCount = 2;
    b.msPerPoint = 0.5f;
    // NaN and infinity cannot be written as JSON numbers; the two fields fall back differently,
    // onsetDb to -200 and thresholdDb to -80.
    b.onsetDb = std::numeric_limits<float>::quiet_NaN();
    b.thresholdDb = std::numeric_limits<float>::infinity();
    for (int j = 0; j < 2; ++j) {
        b.pointInputMin[j] = -0.5f;
        b.pointInputMax[j] = 0.5f;
        b.pointOutputMin[j] = -0.25f;
        b.pointOutputMax[j] = 0.25f;
        b.pointGainDb[j] = 3.0f;
        b.pointFlags[j] = 4;
    }
    b.bandCount = 3;
    b.bandBoostDb[0] = std::numeric_limits<float>::quiet_NaN();
    b.bandBoostDb[1] = 2.0f;
    b.bandCutDb[1] = -1.0f;
    for (int j = 0; j < kSpectralBands; ++j) {
        b.spectralTransientDb[j] = -30.0f;
        b.spectralTonalDb[j] = -40.0f;
    }
    b.spectralTonalDb[5] = std::numeric_limits<float>::quiet_NaN();
    return b;
}

} // namespace

// The fixture's SetUp did the binding, which leaves one start script for each function, in the
// order of binding. The count is asserted first because the loop indexes initScripts by the
// position in names.
TEST_F(QzFunctions, BindsElevenFunctionsInPageOrder)
{
    const char* names[] = {"getQzMeters",      "setMonitor",      "getMonitor", "getDisplayMode",
                           "setDisplayMode",   "getPluginVersion", "openExternalUrl", "getUiSize",
                           "setUiScale",       "setWindowSize",   "forwardKeyToHost"};
    ASSERT_EQ(page.initScripts.size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        EXPECT_TRUE(page.isBound(names[i])) << names[i];
        EXPECT_EQ(page.initScripts[i], webhost::functionStub(names[i])) << i;
    }
    EXPECT_EQ(call("getPluginVersion"), "1.1.0.0");
}

TEST_F(QzFunctions, MonitorModeKeepsOnlyListenAndDelta)
{
    struct Case { json params; int mode; };
    // The mode survives from row to row, so a valid 2 or 1 stands before the rejected values and
    // makes the fall to 0 visible. 4294967298 is 2^32 + 2 and -4294967294 is -2^32 + 2: cut to 32
    // bits, both would be 2 and pass as a valid mode. A null or an empty object is still answered,
    // and gives 0 like an empty array.
    const Case cases[] = {
        {{2}, 2},        {{1}, 1},       {{5}, 0},         {{2}, 2},     {{1.5}, 0},
        {{2}, 2},        {json::array(), 0}, {{2}, 2},     {{"2"}, 0},   {{true}, 0},
        {{2}, 2},        {{4294967298.0}, 0}, {{2}, 2},    {{std::uint64_t(4294967298ull)}, 0},
        {{2}, 2},        {{std::int64_t(-4294967294ll)}, 0}, {{1}, 1}, {json(), 0},
        {{1}, 1},        {json::object(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call("setMonitor", c.params), c.mode) << c.params.dump();
        EXPECT_EQ(controller->getMonitorMode(), c.mode);
        EXPECT_EQ(call("getMonitor"), c.mode);
    }
}

TEST_F(QzFunctions, DisplayModeIsOneOnlyForTheIntegerOne)
{
    struct Case { json params; int mode; };
    // Setting 1 again before each other value shows that the value resets the mode rather than
    // being ignored. Even 1.0 gives 0, since only an integer counts, and 4294967297 is 2^32 + 1,
    // which would become 1 if cut to 32 bits.
    const Case cases[] = {
        {{1}, 1}, {{2}, 0}, {{1}, 1}, {{true}, 0}, {{1}, 1}, {{"1"}, 0}, {{1}, 1},
        {{1.0}, 0}, {{1}, 1}, {{std::uint64_t(4294967297ull)}, 0}, {{1}, 1}, {json::array(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call("setDisplayMode", c.params), c.mode) << c.params.dump();
        EXPECT_EQ(call("getDisplayMode"), c.mode);
    }
}

TEST_F(QzFunctions, ArgumentsThatAreNoArrayLeaveTheCallUnanswered)
{
    // Uses page.result directly, because the fixture's call reports a missing answer as a failure.
    // A string, a number and an object with a member are tried on each function.
    for (const char* name : {"setMonitor", "setDisplayMode", "openExternalUrl", "setUiScale", "setWindowSize"}) {
        EXPECT_FALSE(page.result(name, "x").has_value()) << name;
        EXPECT_FALSE(page.result(name, 3).has_value()) << name;
        EXPECT_FALSE(page.result(name, json{{"a", 1}}).has_value()) << name;
    }
    EXPECT_EQ(controller->getMonitorMode(), 0);
    // A function that reads no argument does not look at them.
    EXPECT_EQ(call("getPluginVersion", "x"), "1.1.0.0");
}

TEST_F(QzFunctions, OpensOnlyPlainWebAddresses)
{
    struct Case { json params; bool opens; };
    // The scheme must be in lower case with both slashes, and spaces, control characters and
    // quotes refuse the address. The last two string rows end in U+00A0 and U+2028, which are
    // refused although other non-ASCII characters pass. The row with an embedded NUL needs the
    // explicit length 26 (24 characters, the NUL and x); without it the string would end at the
    // NUL and become an acceptable address.
    const Case cases[] = {
        {{"https://varnoss.example/manual"}, true},
        {{"http://varnoss.example/"}, true},
        {{"https://varnoss.example/a?b=c&d=%20e#f"}, true},
        {{"https://例え.example/ページ"}, true},
        {{"HTTPS://varnoss.example/"}, false},
        {{"Https://varnoss.example/"}, false},
        {{"ftp://varnoss.example/"}, false},
        {{"https:/varnoss.example/"}, false},
        {{"file:///etc/passwd"}, false},
        {{"javascript:alert(1)"}, false},
        {{" https://varnoss.example/"}, false},
        {{"https://varnoss.example/a b"}, false},
        {{"https://varnoss.example/\ta"}, false},
        {{"https://varnoss.example/\n"}, false},
        {{std::string("https://varnoss.example/\0x", 26)}, false},
        {{"https://varnoss.example/\x7f"}, false},
        {{"https://varnoss.example/\"&calc"}, false},
        {{"https://varnoss.example/'"}, false},
        {{"https://varnoss.example/\xc2\xa0"}, false},
        {{"https://varnoss.example/\xe2\x80\xa8"}, false},
        {{42}, false},
        {{true}, false},
        {json::array(), false},
    };
    for (const Case& c : cases) {
        // The fixture's opener collects addresses across calls, so the list is emptied to count
        // this row's alone.
        opened.clear();
        EXPECT_EQ(call("openExternalUrl", c.params), c.opens) << c.params.dump();
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.params.dump();
        if (c.opens) {
            EXPECT_EQ(opened[0], c.params[0].get<std::string>());
        }
    }
    // The system's answer is the function's answer.
    openerAnswer = false;
    EXPECT_EQ(call("openExternalUrl", {"https://varnoss.example/"}), false);
}

TEST_F(QzFunctions, MetersDeliverEachBlockOnce)
{
    MeterBlock block = meterBlock();
    Steinberg::Vst::DataExchangeBlock exchange{&block, sizeof block, 1};
    controller->onDataExchangeBlocksReceived(0, 1, &exchange, false);

    const json m = call("getQzMeters");
    EXPECT_EQ(m["fresh"], true);
    EXPECT_EQ(m["in"], json({-6.0, -7.5}));
    EXPECT_EQ(m["out"], json({-3.0, -4.0}));
    EXPECT_EQ(m["boost"], 5.0);
    EXPECT_EQ(m["cut"], -2.5);
    EXPECT_EQ(m["clip"], 1.25);
    EXPECT_EQ(m["det"], -12.0);
    EXPECT_EQ(m["flags"], kBlockClipped | kBlockTransportPlayed);
    EXPECT_EQ(m["hits"], 2);
    EXPECT_EQ(m["lat"], 64);
    // 0.001f widened to double is 0.0010000000474974513, so a comparison with the literal 0.001
    // would fail; the other expected fractions are exact in both types.
    EXPECT_DOUBLE_EQ(m["sliceSec"].get<double>(), double(0.001f));
    EXPECT_EQ(m["fs"], 48000.0);
    EXPECT_EQ(m["si"], json({-10.0, -11.0, -12.0}));
    EXPECT_EQ(m["so"], json({-20.0, -21.0, -22.0}));
    EXPECT_EQ(m["sgx"], json({1.0, 2.0, 3.0}));
    EXPECT_EQ(m["sgn"], json({-1.0, -2.0, -3.0}));
    EXPECT_EQ(m["sf"], json({0, 1, 2}));
    // bands says 3, yet the arrays hold four entries; the fourth is the zero left by memset.
    EXPECT_EQ(m["mb"]["bands"], 3);
    EXPECT_EQ(m["mb"]["boost"], json({0.0, 2.0, 0.0, 0.0})); // NaN written as 0
    EXPECT_EQ(m["mb"]["cut"], json({0.0, -1.0, 0.0, 0.0}));
    ASSERT_EQ(m["spec"]["t"].size(), 32u);
    ASSERT_EQ(m["spec"]["s"].size(), 32u);
    EXPECT_EQ(m["spec"]["t"][0], -30.0);
    EXPECT_EQ(m["spec"]["s"][5], -200.0); // NaN written as -200
    // Asserted before use, because reading a missing key of a const JSON object is not defined.
    ASSERT_TRUE(m.contains("hit"));
    const json& hit = m["hit"];
    EXPECT_EQ(hit["id"], 9);
    EXPECT_EQ(hit["pre"], 1);
    EXPECT_EQ(hit["pointMs"], 0.5);
    EXPECT_EQ(hit["onsetDb"], -200.0);
    EXPECT_EQ(hit["thrDb"], -80.0);
    EXPECT_EQ(hit["inMin"], json({-0.5, -0.5}));
    EXPECT_EQ(hit["inMax"], json({0.5, 0.5}));
    EXPECT_EQ(hit["outMin"], json({-0.25, -0.25}));
    EXPECT_EQ(hit["outMax"], json({0.25, 0.25}));
    EXPECT_EQ(hit["gain"], json({3.0, 3.0}));
    EXPECT_EQ(hit["flags"], json({4, 4}));

    // Nothing arrived since: not fresh, no slices, no hit.
    const json again = call("getQzMeters");
    EXPECT_EQ(again["fresh"], false);
    for (const char* key : {"si", "so", "sgx", "sgn", "sf"})
        EXPECT_EQ(again[key], json::array()) << key;
    // The hit is left out altogether rather than sent empty, while the latency keeps the last
    // block's value.
    EXPECT_FALSE(again.contains("hit"));
    EXPECT_EQ(again["lat"], 64);
}

TEST_F(QzFunctions, MetersTextIsCompactAndSorted)
{
    // A default snapshot is enough to pin the text format: no spaces, keys in alphabetical order,
    // and 0.001f printed with the digits of its double value. rfind with position 0 can match only
    // at the start, so the first check is a prefix test.
    const std::string text = webhost::compactJson(metersObject(MeterSnapshot{}));
    EXPECT_EQ(text.rfind("{\"boost\":0.0,\"clip\":0.0,\"cut\":0.0,\"det\":-200.0,\"flags\":0,\"fresh\":false,", 0), 0u) << text;
    EXPECT_NE(text.find("\"si\":[],\"sliceSec\":0.0010000000474974513,\"so\":[],\"spec\":{\"s\":[-200.0,"), std::string::npos) << text;
}

TEST_F(QzFunctions, UiSizeWithoutAnEditorReportsTheStoredState)
{
    // With no view attached the answer comes from the registry entry: autoScale equals the stored
    // 1.5, fitScale is 2.0 and resizable is false. The maximum is 3840 by 2400 divided by the
    // scale, 3840 / 1.5 = 2560 and 2400 / 1.5 = 1600.
    setUiSizeState(controller.get(), {kUiModeFixed, 1.5, 1200, 700});
    const json info = call("getUiSize");
    const json expected = {
        {"kind", "reflow"},     {"mode", "fixed"},     {"scale", 1.5},        {"autoScale", 1.5},
        {"fitScale", 2.0},      {"presets", {0.75, 1.0, 1.25, 1.5, 1.75, 2.0}},
        {"minWidth", 960},      {"minHeight", 580},    {"maxWidth", 2560},    {"maxHeight", 1600},
        {"width", 1200},        {"height", 700},       {"defaultWidth", 1040}, {"defaultHeight", 640},
        {"resizable", false},
    };
    EXPECT_EQ(info, expected) << info.dump();
    // Arguments that an open editor would accept also give false here, since there is no view to
    // resize.
    EXPECT_EQ(call("setUiScale", {"auto"}), false);
    EXPECT_EQ(call("setUiScale", {1.5}), false);
    EXPECT_EQ(call("setWindowSize", {1200, 700}), false);
    EXPECT_EQ(call("setUiScale", json::array()), false);
}

TEST(HostKeys, ReadsTheKeyAndBuildsTheMessage)
{
    const std::uint32_t space = 0x39;
    struct Case { json params; bool ok; HostKeyMessage message; std::uint32_t lParam; };
    // The arguments are down, key code, extended, repeat, Alt and a sixth flag that turns Alt's
    // system message back into an ordinary one. Flags are read loosely: 1 and 1e300 set one, while
    // 0.5 and a string do not. The key code must be from 1 to 254, so 32.9 passes and 0.5 is
    // refused. 4294967328 is 2^32 + 32 and -4294967264 is -2^32 + 32, which would pass as 32 if
    // cut to 32 bits.
    const Case cases[] = {
        {{true, 32, false, false, false, false}, true, HostKeyMessage::KeyDown, 1u | space << 16},
        {{false, 32, false, false, false, false}, true, HostKeyMessage::KeyUp, 1u | space << 16 | 3u << 30},
        {{true, 32, false, true, false, false}, true, HostKeyMessage::KeyDown, 1u | space << 16 | 1u << 30},
        {{true, 32, true, false, false, false}, true, HostKeyMessage::KeyDown, 1u | space << 16 | 1u << 24},
        {{true, 18, false, false, true, false}, true, HostKeyMessage::SysKeyDown, 1u | space << 16 | 1u << 29},
        {{false, 18, false, false, true, false}, true, HostKeyMessage::SysKeyUp, 1u | space << 16 | 1u << 29 | 3u << 30},
        {{true, 18, false, false, true, true}, true, HostKeyMessage::KeyDown, 1u | space << 16 | 1u << 29},
        {{true, 121, false, false, false, true}, true, HostKeyMessage::SysKeyDown, 1u | space << 16},
        {{1, 32.9, 0, 0.5, "x", nullptr}, true, HostKeyMessage::KeyDown, 1u | space << 16},
        {{true, true, false, false, false, false}, true, HostKeyMessage::KeyDown, 1u | space << 16},
        {{true, 254, 1e300, false, false, false}, true, HostKeyMessage::KeyDown, 1u | space << 16 | 1u << 24},
        {{true, 0, false, false, false, false}, false, {}, 0},
        {{true, 255, false, false, false, false}, false, {}, 0},
        {{true, 0.5, false, false, false, false}, false, {}, 0},
        {{true, 4294967328.0, false, false, false, false}, false, {}, 0},
        {{true, std::uint64_t(4294967328ull), false, false, false, false}, false, {}, 0},
        {{true, -4294967264.0, false, false, false, false}, false, {}, 0},
        {{true, "32", false, false, false, false}, false, {}, 0},
        {{true, 32, false, false, false}, false, {}, 0},
        {json::object(), false, {}, 0},
    };
    for (const Case& c : cases) {
        const std::optional<HostKey> key = readHostKey(c.params);
        ASSERT_EQ(key.has_value(), c.ok) << c.params.dump();
        if (!key)
            continue;
        EXPECT_EQ(hostKeyMessage(*key), c.message) << c.params.dump();
        // The scan code is passed in, so the accepted rows all use the same one whatever their
        // key, and the result does not depend on a keyboard layout.
        EXPECT_EQ(hostKeyLParam(*key, space), c.lParam) << c.params.dump();
    }
    // Only the scan code's low byte goes into the message.
    EXPECT_EQ(hostKeyLParam(HostKey{true, 65}, 0x1E1E), 1u | 0x1Eu << 16);
}

TEST_F(QzFunctions, KeysNeedTheBrowserWindow)
{
    // The recording web view has no window.
    EXPECT_EQ(call("forwardKeyToHost", {true, 32, false, false, false, false}), false);
    // Unlike the functions that stay unanswered for arguments that are no array, this one answers
    // false.
    EXPECT_EQ(call("forwardKeyToHost", "x"), false);
}

// ---- size functions with an open editor -----------------------------------------------------

namespace {

// Adds an attached view to the controller fixture, so that the size functions find an editor to
// act on.
class QzSizeFunctions : public qztest::ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        // Starts at scale 1.0 with a work area of 0 by 0, which counts as unknown, so nothing is
        // fitted to a screen.
        view = Steinberg::owned(new qztest::TestView(controller.get(), &title, {}, UiSizeState{}, 1.0, 0, 0));
        view->setFrame(&frame);
        ASSERT_EQ(view->attached(&parent, Steinberg::kPlatformTypeHWND), Steinberg::kResultOk);
        ASSERT_EQ(findEditorView(controller.get()), view.get());
        frame.requests.clear();
    }
    void TearDown() override
    {
        // Reverse of SetUp: the view leaves the registry, lets go of the frame and is released
        // before the base terminates its controller.
        view->removed();
        view->setFrame(nullptr);
        view.reset();
        ControllerFixture::TearDown();
    }

    qztest::WindowDisplay display;
    std::string title = "VarnossQZ";
    int parent = 0;
    qztest::FakeFrame frame;
    Steinberg::IPtr<qztest::TestView> view;
};

} // namespace

TEST_F(QzSizeFunctions, ScaleRequests)
{
    struct Case { json params; bool ok; int mode; double scale; };
    // The rows share one view, so a refused row shows the 0.75 left by the fourth row. Positive
    // numbers outside the range are clamped, 9 to 2.0 and 0.5 to 0.75, whereas 0, negative
    // numbers, other words and other types are refused. Auto gives 1.0 because the view began at
    // that display scale.
    const Case cases[] = {
        {{1.3}, true, kUiModeFixed, 1.3},
        {{9}, true, kUiModeFixed, 2.0},
        {{"auto"}, true, kUiModeAuto, 1.0},
        {{0.5}, true, kUiModeFixed, 0.75},
        {{0}, false, kUiModeFixed, 0.75},
        {{-1}, false, kUiModeFixed, 0.75},
        {{"fixed"}, false, kUiModeFixed, 0.75},
        {{"AUTO"}, false, kUiModeFixed, 0.75},
        {{true}, false, kUiModeFixed, 0.75},
        {{nullptr}, false, kUiModeFixed, 0.75},
        {json::array(), false, kUiModeFixed, 0.75},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call("setUiScale", c.params), c.ok) << c.params.dump();
        EXPECT_EQ(view->getRequestedState().mode, c.mode) << c.params.dump();
        EXPECT_DOUBLE_EQ(view->getEffectiveScale(), c.scale) << c.params.dump();
    }
    // A valid scale also gives false when the host's frame refuses the new window, and the view
    // stays at 0.75.
    frame.host = qztest::FakeFrame::Host::Refuses;
    EXPECT_EQ(call("setUiScale", {1.5}), false);
    EXPECT_DOUBLE_EQ(view->getEffectiveScale(), 0.75);
}

TEST_F(QzSizeFunctions, WindowSizeRequests)
{
    struct Case { json params; bool ok; int width, height; };
    // Fractions are rounded, 700.5 to 701. A width of 100000 is accepted and clamped to 3840, and
    // a height of 1 to 580, while 100001 is refused outright. Refused rows repeat the 1100 by 650
    // of the fourth row, whose third argument is ignored.
    const Case cases[] = {
        {{1200.4, 700.5}, true, 1200, 701},
        {{50000, 50000}, true, 3840, 2400},
        {{100000, 1}, true, 3840, 580},
        {{1100, 650, "extra"}, true, 1100, 650},
        {{0, 700}, false, 1100, 650},
        {{1200}, false, 1100, 650},
        {{100001, 700}, false, 1100, 650},
        {{1e300, 700}, false, 1100, 650},
        {{-5, 700}, false, 1100, 650},
        {{"1200", 700}, false, 1100, 650},
        {{1200, true}, false, 1100, 650},
        {json::array(), false, 1100, 650},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call("setWindowSize", c.params), c.ok) << c.params.dump();
        EXPECT_EQ(view->getRequestedState().width, c.width) << c.params.dump();
        EXPECT_EQ(view->getRequestedState().height, c.height) << c.params.dump();
    }
    ASSERT_FALSE(frame.requests.empty());
    EXPECT_EQ(frame.requests.back().getWidth(), 1100);
}

TEST_F(QzSizeFunctions, UiSizeReportsTheOpenEditor)
{
    ASSERT_EQ(call("setUiScale", {1.5}), true);
    ASSERT_EQ(call("setWindowSize", {1200, 700}), true);
    const json info = call("getUiSize");
    EXPECT_EQ(info["mode"], "fixed");
    EXPECT_EQ(info["scale"], 1.5);
    // With an open view autoScale is the view's own 1.0 and not the fixed 1.5; the maximum is
    // again 3840 / 1.5 by 2400 / 1.5.
    EXPECT_EQ(info["autoScale"], 1.0);
    EXPECT_EQ(info["fitScale"], 4.0); // no work area known
    EXPECT_EQ(info["maxWidth"], 2560);
    EXPECT_EQ(info["maxHeight"], 1600);
    EXPECT_EQ(info["width"], 1200);
    EXPECT_EQ(info["height"], 700);
    EXPECT_EQ(info["resizable"], true);
    EXPECT_EQ(info["kind"], "reflow");
    // The answer without an editor has 15 keys as well, so the page gets the same shape in both
    // cases.
    EXPECT_EQ(info.size(), 15u);
}
