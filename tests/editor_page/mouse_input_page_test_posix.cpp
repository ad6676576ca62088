// The shipped page with the browser's own mouse events: a drag on a knob is one host edit
// (begin, performs, end) and moves the controller's value, and a second press on the dial
// brings its reset.

#include "editor_page/product_page.h"

#include "core/param_ids.h"

#include <gtest/gtest.h>

namespace {

using qztest::json;
using namespace std::chrono_literals;
using Kind = qzhost::ComponentHandler::EditKind;

class MouseInputPage : public qztest::ProductPage {};

TEST_F(MouseInputPage, DraggingAKnobIsOneHostEditAndMovesTheControllerValue)
{
    // One drag in each direction: a negative dy moves the pointer down and must lower the value.
    const struct {
        Steinberg::Vst::ParamID id;
        double dy; // pixels up
    } cases[] = {{VarnossQZ::kAttack, 60}, {VarnossQZ::kSustain, -60}};
    for (const auto& c : cases) {
        const double before = controller->getParamNormalized(c.id);
        // Each round starts with an empty list, so front() is the Begin of this drag and not of
        // the one before.
        handler->clear();
        dragKnob(c.id, c.dy);
        // The browser reports a mouse event as handled before its edit has necessarily reached the
        // handler, so the loop is pumped until End arrives.
        ASSERT_TRUE(qztest::pumpUntil([&] { return !handler->edits().empty() && handler->edits().back().kind == Kind::End; }, 5s))
            << "parameter " << c.id << ": the gesture did not end";
        const auto& edits = handler->edits();
        ASSERT_GE(edits.size(), 3u) << c.id;
        EXPECT_EQ(edits.front().kind, Kind::Begin) << c.id;
        for (std::size_t i = 1; i + 1 < edits.size(); ++i)
            EXPECT_EQ(edits[i].kind, Kind::Perform) << c.id << " edit " << i;
        for (const auto& e : edits)
            EXPECT_EQ(e.id, c.id);
        const double after = controller->getParamNormalized(c.id);
        if (c.dy > 0)
            EXPECT_GT(after, before + 0.1) << c.id;
        else
            EXPECT_LT(after, before - 0.1) << c.id;
        // End is last, so size() - 2 is the final Perform.
        EXPECT_NEAR(edits[edits.size() - 2].value, after, 1e-9) << "the host and the controller end at the same value";
    }
    EXPECT_EQ(eval("window.__pageErrors"), json::array());
}

TEST_F(MouseInputPage, DoubleClickingADialResetsItToTheDefault)
{
    // Moves sustain well away from its default of 0.5 first; otherwise the reset could pass
    // without doing anything.
    dragKnob(VarnossQZ::kSustain, 80);
    ASSERT_TRUE(qztest::pumpUntil([&] { return controller->getParamNormalized(VarnossQZ::kSustain) > 0.65; }, 5s));
    // Sends press and release with click count 1, then again with count 2, which the browser turns
    // into a double-click. 101 is the id of kSustain.
    click("[data-param-id=\"101\"] .knob-dial", 2);
    EXPECT_TRUE(qztest::pumpUntil([&] { return std::abs(controller->getParamNormalized(VarnossQZ::kSustain) - 0.5) < 1e-6; }, 5s))
        << controller->getParamNormalized(VarnossQZ::kSustain);
}

} // namespace
