// Presets from the shipped page, end to end: a preset saved through the page's own dialog is
// listed in its browser and brings its settings back when loaded from there; a double-click on a
// knob returns it to the loaded preset's value. Every click and drag is the browser's own mouse.

#include "editor_page/product_page.h"

#include "core/param_ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

using qztest::json;
using namespace std::chrono_literals;

class PresetPage : public qztest::ProductPage {
protected:
    // What the knob shows at this moment, without waiting. After a change that comes from the
    // controller, wait for the text in the page instead.
    std::string knobText(Steinberg::Vst::ParamID id)
    {
        return eval("document.querySelector('[data-param-id=\"" + std::to_string(id) + "\"] .knob-value').value").get<std::string>();
    }

    // Opens the page's preset browser and picks name from category, as the user does.
    void loadFromBrowser(const std::string& category, const std::string& name)
    {
        click("#preset-name");
        ASSERT_TRUE(browser->waitFor("document.querySelector('.preset-browser .pb-cat')", 5s)) << "the preset browser did not open";
        // Compares only the first child's text, so anything else inside the button does not
        // matter. The result is -1 when no category matches.
        const std::string pickCategory =
            "Array.prototype.findIndex.call(document.querySelectorAll('.pb-cat'), function (b) {"
            "return b.firstChild.textContent === " + json(category).dump() + "; })";
        const int index = eval(pickCategory).get<int>();
        ASSERT_GE(index, 0) << "no category " << category << " in " << eval("document.querySelector('.pb-cats').textContent");
        // nth-child counts from 1, so index 0 becomes nth-child(1). This relies on the category
        // buttons being the first children of one parent.
        click(".pb-cat:nth-child(" + std::to_string(index + 1) + ")");
        // The inner dump() quotes the name for the selector, as in [title="Bus/Test Punch"]; the
        // dump() in the wait below quotes the whole selector again for the script.
        const std::string item = ".pb-item[title=" + json(name).dump() + "]";
        ASSERT_TRUE(browser->waitFor("document.querySelector(" + json(item).dump() + ")", 3s))
            << name << " is not listed: " << eval("document.querySelector('.pb-list').textContent");
        click(item);
        // The label ends with the name without its category: for "Bus/Test Punch" rfind gives 3,
        // so the text from 4 on is "Test Punch". Without a slash, npos + 1 wraps to 0 and the
        // whole name is kept. The preset browser must also be gone, so that it cannot cover the
        // next click.
        ASSERT_TRUE(browser->waitFor("document.getElementById('preset-label').lastChild.textContent === " +
                                         json(name.substr(name.rfind('/') + 1)).dump() + " && !document.querySelector('.preset-browser')", 5s))
            << "shows " << eval("document.getElementById('preset-label').textContent");
    }
};

TEST_F(PresetPage, APresetSavedFromTheDialogIsListedAndLoadsItsSettingsBack)
{
    dragKnob(VarnossQZ::kAttack, 70);
    ASSERT_TRUE(qztest::pumpUntil([&] { return controller->getParamNormalized(VarnossQZ::kAttack) > 0.7; }, 5s));
    // Both the value and its text are kept, because the load is checked in the controller and on
    // the page.
    const double saved = controller->getParamNormalized(VarnossQZ::kAttack);
    const std::string savedText = knobText(VarnossQZ::kAttack);

    click("#preset-save");
    // Waits for the focus as well as for the field, so the dialog has finished opening before it
    // is filled in.
    ASSERT_TRUE(browser->waitFor("document.querySelector('.dialog input.field') === document.activeElement", 5s)) << "no name field";
    // Setting value from a script fires no event, so the input event is dispatched by hand to let
    // the page notice the name.
    eval("(function () { var f = document.querySelector('.dialog input.field'); f.value = 'Bus/Test Punch';"
         "f.dispatchEvent(new Event('input', {bubbles: true})); return true; })()");
    // An enabled button shows that the page has taken the name; a click on a disabled one would do
    // nothing.
    ASSERT_EQ(eval("document.querySelector('.dialog .text-btn.accent').disabled"), json(false));
    click(".dialog .text-btn.accent");
    ASSERT_TRUE(browser->waitFor("document.getElementById('dialog-layer').hidden", 5s))
        << eval("document.querySelector('.dialog-message') && document.querySelector('.dialog-message').textContent");
    // textContent joins the category and the name with nothing between them: "Bus" and "Test
    // Punch" read "BusTest Punch".
    EXPECT_TRUE(browser->waitFor("document.getElementById('preset-label').textContent === 'BusTest Punch' && document.querySelector('#preset-label .preset-cat').textContent === 'Bus'", 3s))
        << "shows " << eval("document.getElementById('preset-label').textContent");
    EXPECT_TRUE(std::filesystem::exists(profile.path() / "Documents" / "VarnossQZ" / "presets" / "Bus"))
        << "the preset is not in the profile's store";

    // Twice as far down as the first drag went up. The value has to end clearly away from the
    // saved one, or the load below would prove nothing.
    dragKnob(VarnossQZ::kAttack, -140);
    ASSERT_TRUE(qztest::pumpUntil([&] { return controller->getParamNormalized(VarnossQZ::kAttack) < saved - 0.3; }, 5s));
    ASSERT_NE(knobText(VarnossQZ::kAttack), savedText);

    loadFromBrowser("Bus", "Bus/Test Punch");
    // loadFromBrowser has already waited for the label to show the preset, so the controller is
    // read at once; the knob's text gets its own wait.
    EXPECT_NEAR(controller->getParamNormalized(VarnossQZ::kAttack), saved, 1e-6);
    EXPECT_TRUE(browser->waitFor("document.querySelector('[data-param-id=\"100\"] .knob-value').value === " + json(savedText).dump(), 3s))
        << "the knob shows " << knobText(VarnossQZ::kAttack);
    EXPECT_EQ(eval("window.__pageErrors"), json::array());
}

TEST_F(PresetPage, DoubleClickReturnsAKnobToTheLoadedPresetsValue)
{
    loadFromBrowser("Drums", "Drums/Kick Click");
    const double presetValue = controller->getParamNormalized(VarnossQZ::kAttack);
    // (0.8 - 0.5) * 200 = +60 %. A change to this preset's attack stops the test here, before the
    // value is used as the target.
    ASSERT_NEAR(presetValue, 0.8, 1e-6) << "Kick Click sets attack to +60 %";
    const std::string presetText = knobText(VarnossQZ::kAttack);

    dragKnob(VarnossQZ::kAttack, -120);
    ASSERT_TRUE(qztest::pumpUntil([&] { return controller->getParamNormalized(VarnossQZ::kAttack) < presetValue - 0.3; }, 5s));

    // Drops the edits of the drag, so that a Perform found below can only come from the
    // double-click.
    handler->clear();
    click("[data-param-id=\"100\"] .knob-dial", 2);
    EXPECT_TRUE(qztest::pumpUntil([&] { return std::abs(controller->getParamNormalized(VarnossQZ::kAttack) - presetValue) < 1e-6; }, 5s))
        << "attack is " << controller->getParamNormalized(VarnossQZ::kAttack) << ", not the preset's " << presetValue;
    EXPECT_TRUE(browser->waitFor("document.querySelector('[data-param-id=\"100\"] .knob-value').value === " + json(presetText).dump(), 3s))
        << "the knob shows " << knobText(VarnossQZ::kAttack);
    const auto& edits = handler->edits();
    // Searches from the back, since an End may follow the last Perform and the number of edits a
    // double-click makes is left open. Reaching rend() means that no value was sent.
    const auto last = std::find_if(edits.rbegin(), edits.rend(), [](const auto& e) { return e.kind == qzhost::ComponentHandler::EditKind::Perform; });
    ASSERT_NE(last, edits.rend()) << "the host was not told";
    EXPECT_NEAR(last->value, presetValue, 1e-6) << "the host is told the preset's value";
}

} // namespace
