/*
 * Drives a controller through preset files, addressed by path or by name, and checks the
 * normalized parameter values, the remembered preset and the edits the host was told of. The tests
 * share the fixture's controller, handler and temporary profile. Where the edits matter, the
 * handler's log is cleared shortly before the load, so that what it records belongs to that load
 * alone. The last test carries the remembered preset through a state stream into a new instance.
 */
#include "tests/presets/store_fixture.h"

#include "core/param_ids.h"
#include "presets/preset_file.h"

#include "memory_stream.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <random>

namespace qztest {
namespace {

namespace fs = std::filesystem;
using namespace VarnossQZ;
using Edit = qzhost::ComponentHandler::Edit;
using EditKind = qzhost::ComponentHandler::EditKind;

using PresetFiles = StoreTest;

// Every value away from its default, so a reset shows.
void moveEverything(VarnossQZController& controller, double seed)
{
    // A default above 0.5 moves down and any other moves up, so with a seed of at most 0.5 the
    // target stays between 0 and 1. With seed 0.3, a default of 1 becomes 0.7 and one of 0.5
    // becomes 0.8.
    forEachParamId([&](ParamId id) {
        const double d = defaultNormalized(id);
        controller.setParamNormalized(id, d > 0.5 ? d - seed : d + seed);
    });
}

std::vector<Steinberg::Vst::ParamID> performedIds(const qzhost::ComponentHandler& handler)
{
    // Begin and End edits are dropped, while order and repeats stay, so a parameter performed
    // twice appears twice.
    std::vector<Steinberg::Vst::ParamID> ids;
    for (const Edit& edit : handler.edits())
        if (edit.kind == EditKind::Perform)
            ids.push_back(edit.id);
    return ids;
}

TEST_F(PresetFiles, SaveWritesFortyFiveLinesAndRoundTripsToNineDigits)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(0.0, 1.0);
    std::map<std::uint32_t, double> saved;
    forEachParamId([&](ParamId id) {
        controller->setParamNormalized(id, value(random));
        // Remembers what the controller reports, not the number drawn, so the later comparison
        // covers only the trip through the file.
        saved[id] = controller->getParamNormalized(id);
    });
    const std::string path = presetFile("Round").string();
    fs::create_directories(profile.presetsFolder);
    ASSERT_TRUE(controller->savePresetFile(path, "Round"));

    const std::string text = fileBytes(path);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find(textLineEnd(), start);
        ASSERT_NE(end, std::string::npos) << "every line ends with a line end";
        lines.push_back(text.substr(start, end - start));
        start = end + textLineEnd().size();
    }
    // One header line plus 45 values, as Bypass gets no line.
    ASSERT_EQ(lines.size(), 46u);
    EXPECT_EQ(lines[0], "# VarnossQZ preset");
    std::size_t i = 1;
    forEachParamId([&](ParamId id) {
        if (id == kBypass)
            return;
        // A prefix match that includes the equals sign, so 100 cannot pass for 1000. The running
        // index also pins the order of the lines.
        EXPECT_EQ(lines[i++].rfind(std::to_string(id) + "=", 0), 0u) << id;
    });
    EXPECT_EQ(controller->getCurrentPreset().name, "Round");
    EXPECT_EQ(controller->getCurrentPreset().values.size(), 45u);

    moveEverything(*controller, 0.3);
    const double bypass = controller->getParamNormalized(kBypass);
    ASSERT_TRUE(controller->loadPresetFile(path, "Round again"));
    forEachParamId([&](ParamId id) {
        if (id == kBypass)
            return;
        const double expected = saved[id];
        // Rounding to nine significant digits moves a value by at most half a unit in the ninth, a
        // relative error of 5e-9: 0.1234567894 is written as 0.123456789, off by 4e-10. The tiny
        // addend keeps the tolerance above zero when the value is 0.
        EXPECT_NEAR(controller->getParamNormalized(id), expected, std::abs(expected) * 5e-9 + 1e-300) << id;
    });
    EXPECT_EQ(controller->getParamNormalized(kBypass), bypass) << "a preset never touches Bypass";
    EXPECT_EQ(controller->getCurrentPreset().name, "Round again");
}

TEST_F(PresetFiles, CommaDecimalLocaleRoundTrip)
{
    // A copy is needed, since later setlocale calls may overwrite the returned text.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    const char* active = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de-DE", "German_Germany.1252", "German"})
        if ((active = std::setlocale(LC_ALL, name)) != nullptr)
            break;
    ASSERT_NE(active, nullptr) << "no comma-decimal locale (de_DE.UTF-8) on this system: run scripts/packages";
    controller->setParamNormalized(kAttack, 0.123456789);
    controller->setParamNormalized(kMbCrossover1, 0.000012);
    const std::string path = (profile.root / "locale.varnossqzpreset").string();
    const bool written = controller->savePresetFile(path, "L");
    controller->setParamNormalized(kAttack, 0.9);
    const bool read = controller->loadPresetFile(path, "L");
    // The locale goes back before the results are checked, because a failing ASSERT leaves the
    // test at once and would leave the comma locale to the tests that follow.
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_TRUE(written);
    ASSERT_TRUE(read);
    const std::string text = fileBytes(path);
    EXPECT_NE(text.find("100=0.123456789"), std::string::npos);
    EXPECT_NE(text.find("1003=1.2e-05"), std::string::npos);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kAttack), 0.123456789);
}

TEST_F(PresetFiles, FilesWithoutAValueLoadAsFalseAndChangeNothing)
{
    moveEverything(*controller, 0.2);
    ASSERT_TRUE(save("Before"));
    handler->clear();
    std::map<std::uint32_t, double> before;
    forEachParamId([&](ParamId id) { before[id] = controller->getParamNormalized(id); });
    // Four ways to hold no usable value. In the last text, ids 1 and 900 are refused and the space
    // before the equals sign spoils the third line.
    for (const char* text : {"# VarnossQZ preset\n", "", "\n\n# just a comment\r\n", "1=1\n900=0.5\n100 =0.2\n"}) {
        writePreset("Empty", text);
        EXPECT_FALSE(load("Empty")) << text;
    }
    EXPECT_FALSE(controller->loadPresetFile((profile.root / "missing.varnossqzpreset").string(), "missing"));
    EXPECT_FALSE(controller->loadPresetFile(profile.presetsFolder.string(), "a folder"));
    forEachParamId([&](ParamId id) { EXPECT_EQ(controller->getParamNormalized(id), before[id]) << id; });
    EXPECT_TRUE(handler->edits().empty());
    EXPECT_EQ(current(), "Before");
}

TEST_F(PresetFiles, SectionsTheFileDoesNotNameReturnToTheirDefaults)
{
    moveEverything(*controller, 0.2);
    const double sustain = controller->getParamNormalized(kSustain);
    writePreset("One", "# VarnossQZ preset\n100=0.25\n");
    handler->clear();
    ASSERT_TRUE(load("One"));
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kAttack), 0.25);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kSustain), sustain) << "main-section values stay";
    forEachParamId([&](ParamId id) {
        if (isMultibandParamId(id) || isSpectralParamId(id)) {
            EXPECT_DOUBLE_EQ(controller->getParamNormalized(id), defaultNormalized(id)) << id;
        }
    });
    const CurrentPreset& preset = controller->getCurrentPreset();
    EXPECT_EQ(preset.name, "One");
    // Only the file's own line is remembered; the sections reset by the load are not.
    EXPECT_EQ(preset.values, (std::map<std::uint32_t, double>{{kAttack, 0.25}}));
    EXPECT_DOUBLE_EQ(controller->knobResetValue(kAttack), 0.25);
    EXPECT_DOUBLE_EQ(controller->knobResetValue(kDetectFilter), defaultNormalized(kDetectFilter));

    // The host hears every change as one edit each: the line, then the reset sections in order.
    std::vector<Steinberg::Vst::ParamID> expected = {kAttack};
    forEachParamId([&](ParamId id) {
        if (isMultibandParamId(id) || isSpectralParamId(id))
            expected.push_back(id);
    });
    EXPECT_EQ(performedIds(*handler), expected);
    ASSERT_GE(handler->edits().size(), 3u);
    EXPECT_EQ(handler->edits()[0].kind, EditKind::Begin);
    EXPECT_EQ(handler->edits()[1].kind, EditKind::Perform);
    EXPECT_DOUBLE_EQ(handler->edits()[1].value, 0.25);
    EXPECT_EQ(handler->edits()[2].kind, EditKind::End);
}

TEST_F(PresetFiles, ASectionTheFileNamesKeepsItsOtherValues)
{
    moveEverything(*controller, 0.2);
    const double crossover = controller->getParamNormalized(kMbCrossover2);
    // Naming one multiband id is enough to keep the whole section: the crossover stays 0.2 away
    // from its default, while the spectral section, which has no line, resets.
    writePreset("Mb", "1000=1\n");
    ASSERT_TRUE(load("Mb"));
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kMultiband), 1.0);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kMbCrossover2), crossover);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kSpectralTonal), defaultNormalized(kSpectralTonal));
}

TEST_F(PresetFiles, DuplicateIdsApplyInTurnAndTheLastIsRemembered)
{
    writePreset("Twice", "100=0.1\r\n100=0.7\r\n");
    handler->clear();
    ASSERT_TRUE(load("Twice"));
    const std::vector<Steinberg::Vst::ParamID> ids = performedIds(*handler);
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids[0], kAttack);
    EXPECT_EQ(ids[1], kAttack);
    // Edits come as Begin, Perform, End, so index 1 is the first Perform and holds 0.1; the second
    // line then overrides it with 0.7.
    EXPECT_DOUBLE_EQ(handler->edits()[1].value, 0.1);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kAttack), 0.7);
    EXPECT_DOUBLE_EQ(controller->getCurrentPreset().values.at(kAttack), 0.7);
}

TEST_F(PresetFiles, RandomBytesNeverCrashAndApplyOnlyValidValues)
{
    std::mt19937 random(99);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 20; ++round) {
        std::string text;
        for (int i = 0; i < 4000; ++i)
            text += i % 7 == 0 ? '\n' : i % 11 == 0 ? '=' : static_cast<char>(byte(random));
        // The planted line follows the noise, so it decides kSustain whatever the noise held and
        // makes sure the load finds a value. The run of digits after it is a huge last line with
        // no equals sign and no line end.
        text += "\n101=0.625\n" + std::string(100000, '7');
        writePreset("Noise", text);
        ASSERT_TRUE(load("Noise"));
        EXPECT_DOUBLE_EQ(controller->getParamNormalized(kSustain), 0.625);
        forEachParamId([&](ParamId id) {
            const double v = controller->getParamNormalized(id);
            EXPECT_TRUE(v >= 0.0 && v <= 1.0) << id;
        });
    }
}

TEST_F(PresetFiles, ForgetAndKnobResetRules)
{
    ASSERT_TRUE(save("My Kick"));
    controller->forgetCurrentPreset("my kick");
    EXPECT_EQ(current(), "My Kick");
    controller->forgetCurrentPreset("My Kick");
    EXPECT_EQ(current(), "");
    // An unknown id gives -1.0, which no normalized value can be.
    EXPECT_EQ(controller->knobResetValue(5), -1.0);
    EXPECT_EQ(controller->knobResetValue(kClipReduction), 0.0);
    EXPECT_DOUBLE_EQ(controller->knobResetValue(kAttackTime), defaultNormalized(kAttackTime));
}

TEST_F(PresetFiles, CurrentPresetSurvivesTheControllerState)
{
    ASSERT_TRUE(load("Drums/Kick Click"));
    auto stream = Steinberg::owned(new qzhost::MemoryStream);
    ASSERT_EQ(controller->getState(stream), Steinberg::kResultOk);
    newInstance();
    stream->rewind();
    ASSERT_EQ(controller->setState(stream), Steinberg::kResultOk);
    EXPECT_EQ(current(), "Drums/Kick Click");
    // The remembered value comes back in single precision: 0.8 returns as about 0.800000012, not
    // as the double 0.8.
    EXPECT_EQ(call("getKnobReset", json::array({100})), json(static_cast<double>(0.8f)));
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kAttack), 0.5) << "restoring the state sets no parameter";
}

} // namespace
} // namespace qztest
