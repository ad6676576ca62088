// A long silent tail after loud material: every state decays through its flush to exact zero,
// and no operation on the way meets or makes a denormal number (the processor's status flags
// for denormal operands and underflow stay clear).

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include "engine_signals.h"

namespace enginetest {
namespace {

constexpr unsigned kDenormalOperand = 0x0002;
constexpr unsigned kUnderflow = 0x0010;
constexpr unsigned kStatusFlags = 0x003F;

// Short sustain times so that even the hold envelopes reach their floor within the tail.
ShaperSettings withShortTails(ShaperSettings s) {
    s.sustainTime = 20.0;
    for (BandSettings& band : s.bands) band.sustainTime = 20.0;
    return s;
}

std::vector<NamedSettings> tailCases() {
    std::vector<NamedSettings> cases = pathSettings();
    ShaperSettings heaviest = multibandShaping(1);
    heaviest.mbBands = 4;
    heaviest.spectral = true;
    heaviest.quality = 2;
    heaviest.transient = 6.0;
    heaviest.tonal = -3.0;
    heaviest.stereoLink = true;
    cases.push_back({"linearSpectralHigh", heaviest});
    ShaperSettings soft;
    soft.attack = 0.6;
    soft.sustain = -0.4;
    soft.output = 12.0;  // drives the soft curve hard
    cases.push_back({"softClipDriven", soft});
    return cases;
}

TEST(SilentTail, DecaysToExactZeroWithoutDenormals) {
    const double rate = 48000.0;
    for (const NamedSettings& c : tailCases()) {
        for (bool editor : {false, true}) {
            ShaperEngine engine;
            prepareWith(engine, rate, withShortTails(c.settings));
            engine.setEditorOpen(editor);
            Stereo loud = drumLoop(static_cast<std::size_t>(0.4 * rate), rate, 0.9);
            run(engine, loud, 2, 512);
            // Let the loud material leave every delay line and transform first.
            run(engine, Stereo(static_cast<std::size_t>(rate)), 2, 512);

            _mm_setcsr(_mm_getcsr() & ~kStatusFlags);
            const Stereo tail = run(engine, Stereo(static_cast<std::size_t>(2.5 * rate)), 2, 512);
            const unsigned flags = _mm_getcsr() & (kDenormalOperand | kUnderflow);

            EXPECT_EQ(flags, 0u) << c.name << (editor ? " with the editor open" : "");
            const std::size_t quiet = static_cast<std::size_t>(2.0 * rate);
            for (std::size_t i = quiet; i < tail.size(); ++i) {
                ASSERT_EQ(tail.left[i], 0.0f) << c.name << " sample " << i;
                ASSERT_EQ(tail.right[i], 0.0f) << c.name << " sample " << i;
            }
        }
    }
}

}  // namespace
}  // namespace enginetest
