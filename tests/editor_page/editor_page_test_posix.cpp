// The shipped editor page in the real browser, against a real controller and its script
// functions: it loads cleanly, shows one control per automatable parameter, edits reach the host
// and the controller, host changes reach the page, meter blocks reach the displays, and the size
// functions answer. Pointer input is dispatched inside the page, so it runs the page's own
// handlers and the real bridge.

#include "editor_page/product_page.h"
#include "editor_browser/real_browser.h"

#include "component_handler.h"
#include "host_application.h"

#include "core/controller.h"
#include "core/param_ids.h"
#include "editor/qz_bindings.h"
#include "editor/webview/webview_controller_bindings.h"
#include "engine/meter_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using qztest::json;
using namespace std::chrono_literals;
using Kind = qzhost::ComponentHandler::EditKind;

// The product page with every binding set; this file's drags are dispatched inside the page.
class EditorPage : public qztest::ProductPage {
protected:
    // A vertical drag on a knob's dial, as pointer events dispatched in the page.
    void dragKnobInPage(Steinberg::Vst::ParamID id, int dy)
    {
        // The press lands on the dial's centre and eight moves follow, each dy / 8 further: with
        // dy = 60 that is 7.5 pixels a step, from y - 7.5 to y - 60. Page y grows downwards, so a
        // positive dy drags up. The centre is measured once, before the press, and the release
        // repeats the last position with no button held. The edits cross the bridge on their own
        // time, so a caller has to pump before it looks at the handler.
        eval("(function () { var d = document.querySelector('[data-param-id=\"" + std::to_string(id) + "\"] .knob-dial');"
             "var r = d.getBoundingClientRect(), x = r.x + r.width / 2, y = r.y + r.height / 2;"
             "function ev(type, yy) { d.dispatchEvent(new PointerEvent(type, {bubbles: true, pointerId: 1, button: 0,"
             "  buttons: type === 'pointerup' ? 0 : 1, clientX: x, clientY: yy, isPrimary: true})); }"
             "ev('pointerdown', y); for (var i = 1; i <= 8; i++) ev('pointermove', y - " + std::to_string(dy) + " * i / 8);"
             "ev('pointerup', y - " + std::to_string(dy) + "); return true; })()");
    }
};

TEST_F(EditorPage, LoadsWithoutErrorsAndHasOneControlPerAutomatableParameter)
{
    // Errors raised shortly after the page became ready still have to arrive before the list is
    // read.
    qztest::pumpFor(300ms);
    EXPECT_EQ(eval("window.__pageErrors"), json::array());

    // Maps each id to the number of elements that carry it, such as {"100": 1}. The keys are
    // attribute texts, which is why the lookups below use the id as a string.
    const json counts = eval("(function () { var c = {}; document.querySelectorAll('[data-param-id]').forEach(function (e) {"
                             "var id = e.getAttribute('data-param-id'); c[id] = (c[id] || 0) + 1; }); return c; })()");
    int automatable = 0;
    for (Steinberg::int32 i = 0; i < controller->getParameterCount(); ++i) {
        Steinberg::Vst::ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), Steinberg::kResultOk);
        const std::string id = std::to_string(info.id);
        if (info.flags & Steinberg::Vst::ParameterInfo::kCanAutomate) {
            ++automatable;
            // A missing id counts as 0, so an absent control fails here just as a doubled one (2)
            // does.
            EXPECT_EQ(counts.value(id, 0), 1) << "parameter " << id;
        } else {
            EXPECT_FALSE(counts.contains(id)) << "read-only parameter " << id << " has a control";
        }
    }
    // The loop looks up only ids the controller knows. The size of the map also catches a control
    // on the page for an id the controller does not have. A new automatable parameter changes both
    // numbers.
    EXPECT_EQ(automatable, 46);
    EXPECT_EQ(counts.size(), 46u);
}

TEST_F(EditorPage, DraggingAKnobIsOneHostEditAndMovesTheControllerValue)
{
    const double before = controller->getParamNormalized(VarnossQZ::kAttack);
    // Forgets earlier edits, so that front() below is the Begin of this drag.
    handler->clear();
    dragKnobInPage(VarnossQZ::kAttack, 60);
    // The script has returned by now, but its edits arrive only while the loop is pumped. An End
    // in last place marks the complete gesture.
    ASSERT_TRUE(qztest::pumpUntil([&] {
        return !handler->edits().empty() && handler->edits().back().kind == Kind::End;
    }, 5s));

    const auto& edits = handler->edits();
    // Begin, at least one Perform and End. The size also keeps the index size() - 2 below in
    // range.
    ASSERT_GE(edits.size(), 3u);
    EXPECT_EQ(edits.front().kind, Kind::Begin);
    // Skips the first and the last edit: with three edits only index 1 is checked.
    for (std::size_t i = 1; i + 1 < edits.size(); ++i)
        EXPECT_EQ(edits[i].kind, Kind::Perform) << i;
    for (const auto& e : edits)
        EXPECT_EQ(e.id, VarnossQZ::kAttack);
    const double after = controller->getParamNormalized(VarnossQZ::kAttack);
    EXPECT_GT(after, before + 0.2);
    // The last edit is End, so the one before it is the final Perform, the last value the host was
    // given.
    EXPECT_NEAR(edits[edits.size() - 2].value, after, 1e-9) << "the host and the controller end at the same value";
}

TEST_F(EditorPage, HostChangesMoveTheControls)
{
    // The number in each script must be the numeric value of that row's id. Sustain is centred on
    // 0.5, so 0.9 reads (0.9 - 0.5) * 200 = +80 %.
    const struct {
        Steinberg::Vst::ParamID id;
        double value;
        const char* script; // what the page shows afterwards
        json expected;
    } cases[] = {
        {VarnossQZ::kSustain, 0.9, "document.querySelector('[data-param-id=\"101\"] .knob-value').value", "+80 %"},
        {VarnossQZ::kDetectFreq, 1.0, "document.querySelector('[data-param-id=\"301\"] .knob-value').value", "20.0 kHz"},
        {VarnossQZ::kClip, 1.0, "document.querySelector('[data-param-id=\"109\"] .seg-btn.on').textContent", "Hard"},
        {VarnossQZ::kMultiband, 1.0, "document.querySelector('[data-param-id=\"1000\"]').classList.contains('on')", true},
    };
    for (const auto& c : cases) {
        controller->setParamNormalized(c.id, c.value);
        // dump() writes the expected value as a script literal, quoted for text and bare for true,
        // so one strict comparison serves all rows. The page follows the controller a little
        // later, hence the wait.
        EXPECT_TRUE(browser->waitFor(std::string(c.script) + " === " + c.expected.dump(), 3s))
            << c.id << " shows " << eval(c.script).dump();
    }
}

TEST_F(EditorPage, MeterBlocksReachTheMetersAndTheWaveform)
{
    // A second of drum-like meter blocks, as the processor sends them while audio plays.
    for (int block = 0; block < 32; ++block) {
        VarnossQZ::MeterBlock m{};
        m.version = 2;
        // 32 slices of 1 ms make 32 ms a block, so the 32 blocks cover 1.024 s.
        m.sliceCount = 32;
        m.secondsPerSlice = 0.001f;
        m.sampleRate = 48000.0f;
        m.latencySamples = 4;
        m.inputPeakDb[0] = m.inputPeakDb[1] = -6.0f;
        m.outputPeakDb[0] = m.outputPeakDb[1] = -3.0f;
        m.gainMaxDb = 4.0f;
        m.gainMinDb = -2.0f;
        m.detectorPeakDb = -8.0f;
        for (int s = 0; s < 32; ++s) {
            // The slice number across all blocks, modulo 250, starts a new hit every 250 ms. The
            // input falls 0.3 dB a slice from -6 dB and reaches the -60 dB floor after 180 slices;
            // the output falls 0.375 dB a slice from -3 dB and gets there after 152.
            const float decay = -1.5f * float((block * 32 + s) % 250);
            m.sliceInputDb[s] = std::max(-60.0f, -6.0f + decay * 0.2f);
            m.sliceOutputDb[s] = std::max(-60.0f, -3.0f + decay * 0.25f);
            m.sliceGainMaxDb[s] = 3.0f;
            m.sliceGainMinDb[s] = -1.0f;
        }
        // The exchange block only points at these bytes, so they must live until the call below
        // returns.
        std::vector<unsigned char> bytes(sizeof m);
        std::memcpy(bytes.data(), &m, sizeof m);
        Steinberg::Vst::DataExchangeBlock b{bytes.data(), static_cast<Steinberg::uint32>(bytes.size()), 1};
        controller->onDataExchangeBlocksReceived(0, 1, &b, false);
    }
    // 32 blocks of 32 slices are 1024 entries, so the count is reached only when no slice is lost.
    ASSERT_TRUE(browser->waitFor("QZ.history.count() >= 1024", 5s)) << eval("QZ.history.count()").dump();
    // The count tells nothing about the canvases; this leaves time for drawing before their pixels
    // are read.
    qztest::pumpFor(200ms);
    // A function expression, called by appending its argument. Image data holds four bytes a pixel
    // in the order red, green, blue, alpha; counted are pixels strong in green and blue but weak
    // in red.
    const char* litPixels =
        "(function (id) { var c = document.getElementById(id), d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
        "var n = 0; for (var i = 0; i < d.length; i += 4) if (d[i + 1] > 150 && d[i + 2] > 140 && d[i] < 120) n++; return n; })";
    EXPECT_GT(eval(std::string(litPixels) + "('history')").get<int>(), 200);
    EXPECT_GT(eval(std::string(litPixels) + "('meter-canvas')").get<int>(), 50);
    // 4 samples / 48000 Hz = 0.083 ms, shown with two decimals.
    EXPECT_EQ(eval("document.getElementById('latency').textContent"), "Latency 4 smp \u00b7 0.08 ms");
}

TEST_F(EditorPage, SizeMenuAsksForTheChosenScale)
{
    // Without an open editor view the controller refuses, and the page says so and stays usable.
    ASSERT_TRUE(browser->waitFor("document.getElementById('size-label').textContent.indexOf('%') > 0", 3s));
    eval("document.getElementById('size-btn').click(); true");
    ASSERT_TRUE(browser->waitFor("document.querySelectorAll('.menu-item').length === 7", 3s));
    // The label must start with 150%. If no item does, find gives undefined, the click throws and
    // eval reports the failure.
    eval("Array.prototype.find.call(document.querySelectorAll('.menu-item'), function (b) {"
         "return b.textContent.indexOf('150%') === 0; }).click(); true");
    EXPECT_TRUE(browser->waitFor("document.getElementById('toast').textContent.indexOf('did not allow') >= 0", 3s));
    // The probe also records unhandled rejections and console errors, so the page has to handle
    // the refusal itself.
    EXPECT_EQ(eval("window.__pageErrors"), json::array());
}

} // namespace
