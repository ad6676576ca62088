/*
 * Works the preset store by calling its bound functions with JSON arguments, then checks the files
 * in a temporary profile against what they returned. First use installs the factory presets and
 * records version 1 in .factory-presets; that record decides whether a later instance installs
 * again. newInstance puts a fresh instance on the same folder, so whatever carries over comes from
 * the files. Two plain tests near the top cover name validation and version reading, which need no
 * controller.
 */
#include "tests/presets/store_fixture.h"

#include "editor/webview/webview_plugin_view.h"
#include "core/file_system.h"
#include "presets/preset_file.h"
#include "presets/preset_store.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qztest {
namespace {

namespace fs = std::filesystem;
using json = webhost::json;
using namespace VarnossQZ;

// Names are sorted within each category, unlike in the table the presets come from, so Drum Bus
// Punch leads here.
const json kFactoryListing = json::parse(R"([
  {"category":"Drums","presets":["Drum Bus Punch","Kick Click","Kick Tighten","Room Punch","Room Push-Back",
                                 "Snare Body","Snare Snap","Tom Punch","Tom Sustain Control"]},
  {"category":"General","presets":["Acoustic Guitar Soften","Bass Pluck","Default","Percussion Snap"]}])");

// ".factory-presets" as the installation writes it.
std::string versionOneText()
{
    std::string text = "1";
    text += textLineEnd();
    return text;
}

std::size_t countFiles(const fs::path& folder)
{
    std::size_t count = 0;
    // Folders do not count, so a fresh installation gives 14: thirteen presets and the version
    // file.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

TEST(PresetNames, OnlyNamesInsideThePresetsFolderAreValid)
{
    // Each part between slashes has to pass by itself. A part made only of dots and spaces fails,
    // though one like ...a passes. Device names fail in upper or lower case, with an extension or
    // a trailing space, and in any folder part, while COM0, LPT10 and Con Kick are ordinary names.
    const std::pair<const char*, bool> cases[] = {
        {"a.b", true}, {".hidden", true}, {"a b", true}, {"Drums/Kick Click", true}, {"A/B/C", true},
        {"...a", true}, {"CONSOLE", true}, {"COM0", true}, {"LPT10", true}, {"xCON", true}, {"Con Kick", true},
        {"", false}, {"/a", false}, {"a/", false}, {"a//b", false}, {"a\\b", false}, {".", false}, {"..", false},
        {"a/../b", false}, {"a/ /b", false}, {". .", false}, {"a:b", false}, {"C:x", false}, {"../x", false},
        {"CON", false}, {"con", false}, {"Prn", false}, {"aux", false}, {"NUL", false}, {"COM1", false},
        {"com9", false}, {"LPT1", false}, {"lpt9", false}, {"nul.txt", false}, {"CON.tar.gz", false},
        {"Drums/aux", false}, {"aux/Kick", false}, {"a/Com3.x/b", false}, {"CON ", false}, {"NUL .x", false},
    };
    for (const auto& [name, valid] : cases)
        EXPECT_EQ(isValidPresetName(name), valid) << '"' << name << '"';
    // The explicit length keeps the zero byte and what follows it; built from the bare literal,
    // the string would end after the first letter and be valid.
    EXPECT_FALSE(isValidPresetName(std::string("a\0b", 3)));
}

TEST(FactoryPresetsVersion, ReadAsAStreamReadsAnInt)
{
    TempProfile profile;
    fs::create_directories(profile.presetsFolder);
    const std::string folder = profile.presetsFolder.string();
    EXPECT_EQ(readFactoryPresetsVersion(folder), 0) << "no file";
    // Leading blanks and a plus sign are accepted, and reading stops after the digits, so 12abc is
    // 12. Negative, unreadable and overflowing numbers count as 0, the same as no file, and so
    // lead to an installation.
    const std::pair<const char*, int> cases[] = {
        {"1\n", 1}, {" \t7\r\n", 7}, {"+2", 2}, {"0\n", 0}, {"-3\n", 0}, {"abc\n", 0}, {"", 0},
        {"99999999999\n", 0}, {"12abc", 12}, {"+-1", 0},
    };
    for (const auto& [text, version] : cases) {
        writeBytes(profile.presetsFolder / ".factory-presets", text);
        EXPECT_EQ(readFactoryPresetsVersion(folder), version) << '"' << text << '"';
    }
}

using PresetStore = StoreTest;

TEST_F(PresetStore, FirstUseInstallsTheFactoryPresetsAndRecordsTheirVersion)
{
    ASSERT_FALSE(fs::exists(profile.presetsFolder));
    EXPECT_EQ(list(), kFactoryListing);
    EXPECT_EQ(countFiles(profile.presetsFolder), 14u);
    EXPECT_EQ(fileBytes(profile.presetsFolder / ".factory-presets"), versionOneText());
    const std::string kick = fileBytes(presetFile("Drums/Kick Click"));
    // A prefix check: the header comes first and the attack line follows it directly, both closed
    // by the platform's line end.
    EXPECT_EQ(kick.rfind("# VarnossQZ preset" + textLineEnd() + "100=0.8" + textLineEnd(), 0), 0u) << kick;
    // Nothing but the presets and the version file is left behind.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(profile.presetsFolder))
        EXPECT_TRUE(entry.is_directory() || entry.path().extension() == ".varnossqzpreset" ||
                    entry.path().filename() == ".factory-presets")
            << entry.path();
}

TEST_F(PresetStore, InstallationNeverOverwritesAFileAndDeletedPresetsStayAway)
{
    writePreset("Drums/Kick Click", "# mine\n100=0.1\n");
    list(); // the folder exists without a version: the missing presets are added
    EXPECT_EQ(fileBytes(presetFile("Drums/Kick Click")), "# mine\n100=0.1\n");
    EXPECT_EQ(countFiles(profile.presetsFolder), 14u);

    ASSERT_TRUE(remove("Drums/Kick Click"));
    newInstance();
    EXPECT_FALSE(fs::exists(presetFile("Drums/Kick Click"))) << "version 1 is recorded";

    writePreset("General/Default", "# changed\n100=0.9\n");
    // Without the record the store counts as version 0, so the deleted Kick Click returns, but the
    // edited Default is kept because a file already exists under its name.
    fs::remove(profile.presetsFolder / ".factory-presets");
    newInstance();
    list();
    EXPECT_TRUE(fs::exists(presetFile("Drums/Kick Click")));
    EXPECT_EQ(fileBytes(presetFile("General/Default")), "# changed\n100=0.9\n");

    fs::remove_all(profile.presetsFolder);
    EXPECT_EQ(list(), kFactoryListing) << "a removed store is rebuilt in the same instance";
}

TEST_F(PresetStore, VersionZeroOrUnreadableInstallsAgain)
{
    // All three texts read as version 0. The folder is emptied each round, so the full listing can
    // only come from a new installation.
    for (const char* version : {"0\n", "-1\n", "x\n"}) {
        fs::remove_all(profile.presetsFolder);
        fs::create_directories(profile.presetsFolder);
        writeBytes(profile.presetsFolder / ".factory-presets", version);
        newInstance();
        EXPECT_EQ(list(), kFactoryListing) << version;
        EXPECT_EQ(fileBytes(profile.presetsFolder / ".factory-presets"), versionOneText());
    }
}

TEST_F(PresetStore, FailedInstallationIsNotRecordedAndIsRetried)
{
    fs::create_directories(profile.presetsFolder);
    // A plain file named General keeps that folder from being created, so the General presets fail
    // while the Drums ones are still written. The version must stay unwritten, or a later instance
    // would take the installation as done and leave the gap.
    writeBytes(profile.presetsFolder / "General", "a file where a category folder belongs");
    list();
    EXPECT_FALSE(fs::exists(profile.presetsFolder / ".factory-presets"));
    EXPECT_TRUE(fs::exists(presetFile("Drums/Kick Click")));

    fs::remove(profile.presetsFolder / "General");
    newInstance();
    EXPECT_EQ(list(), kFactoryListing);
    EXPECT_EQ(fileBytes(profile.presetsFolder / ".factory-presets"), versionOneText());
}

TEST_F(PresetStore, ListingOrderCustomFirstAndOnlyOneFolderLevel)
{
    // Installs first, so the files below join a complete store.
    list();
    const std::string preset = "100=0.5\n";
    // Files directly in the presets folder go under Custom, and a real folder named Custom gets a
    // second entry of that name in its sorted place. Live holds its preset two levels down, so it
    // has no entry.
    for (const char* name : {"b", "a.b", ".hidden", "Zed", "Custom/x", "Aardvark/k2", "Aardvark/k1", "Live/Set 1/Kick",
                             "Drums/Extra"})
        writePreset(name, preset);
    // None of the next five may be listed: a file with nothing before the extension, a foreign
    // extension, the right one in upper case, an empty folder, and a folder that merely looks like
    // a preset.
    writeBytes(profile.presetsFolder / ".varnossqzpreset", preset);
    writeBytes(profile.presetsFolder / "notes.txt", preset);
    writeBytes(profile.presetsFolder / "upper.VARNOSSQZPRESET", preset);
    fs::create_directories(profile.presetsFolder / "Empty");
    fs::create_directories(profile.presetsFolder / "Folder.varnossqzpreset");

    json expected = json::array();
    // Names sort by byte value, so a dot comes before capitals and capitals before small letters.
    expected.push_back({{"category", "Custom"}, {"presets", {".hidden", "Zed", "a.b", "b"}}});
    expected.push_back({{"category", "Aardvark"}, {"presets", {"k1", "k2"}}});
    expected.push_back({{"category", "Custom"}, {"presets", {"x"}}});
    json drums = kFactoryListing[0];
    drums["presets"].push_back("Extra");
    std::sort(drums["presets"].begin(), drums["presets"].end());
    expected.push_back(drums);
    expected.push_back(kFactoryListing[1]);
    EXPECT_EQ(list(), expected);
}

TEST_F(PresetStore, SaveLoadAndDeleteByName)
{
    controller->setParamNormalized(kAttack, 0.9);
    ASSERT_TRUE(save("My Kick"));
    EXPECT_TRUE(fs::exists(presetFile("My Kick")));
    EXPECT_EQ(list()[0], json({{"category", "Custom"}, {"presets", {"My Kick"}}}));
    EXPECT_EQ(current(), "My Kick");

    ASSERT_TRUE(save("Live/Set 1/Kick"));
    EXPECT_TRUE(fs::exists(presetFile("Live/Set 1/Kick")));
    // A preset two folders down can be saved and deleted by its full name, yet its top folder
    // never shows up as a category.
    for (const json& entry : list())
        EXPECT_NE(entry["category"], "Live");

    controller->setParamNormalized(kAttack, 0.1);
    ASSERT_TRUE(load("My Kick"));
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kAttack), 0.9);
    ASSERT_TRUE(load("Drums/Kick Click"));
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kAttack), 0.8);
    EXPECT_EQ(current(), "Drums/Kick Click");

    ASSERT_TRUE(save("Drums/Kick Click")); // a factory file is overwritten without a question
    ASSERT_TRUE(remove("Live/Set 1/Kick"));
    EXPECT_FALSE(fs::exists(presetFile("Live/Set 1/Kick")));
    // Only the file goes; its emptied folders stay.
    EXPECT_TRUE(fs::is_directory(profile.presetsFolder / "Live" / "Set 1"));
    EXPECT_FALSE(remove("Live/Set 1/Kick"));
    // Deleting some other preset, or failing to, leaves the current one alone.
    EXPECT_EQ(current(), "Drums/Kick Click");

    ASSERT_TRUE(remove("Drums/Kick Click"));
    EXPECT_EQ(current(), "") << "deleting the current preset forgets it";
    EXPECT_FALSE(load("Drums/Kick Click"));
}

TEST_F(PresetStore, ArgumentsThatAreNoNameAndInvalidNamesFail)
{
    // Installation has to happen before the count, or its files would look like saves that should
    // have failed.
    list();
    const size_t before = countFiles(profile.presetsFolder);
    for (const char* function : {"loadPresetByName", "savePresetByName", "deletePresetByName"}) {
        // Missing, wrongly typed and non-array arguments give false just as bad names do, so the
        // caller gets one kind of answer for every failure.
        for (const json& params : {json::array(), json::array({42}), json::array({nullptr}), json::array({json::array({"a"})}),
                                   json::array({""}), json::array({"../escape"}), json::array({"a/../../b"}),
                                   json::array({"CON"}), json::array({"Drums/nul"}), json::array({"x:y"}), json("a"),
                                   json::array({"/tmp/abs"}), json::array({"a\\b"})})
            EXPECT_EQ(call(function, params), json(false)) << function << ' ' << params.dump();
    }
    EXPECT_EQ(call("loadPresetByName", json::array({"no such preset"})), json(false));
    EXPECT_EQ(call("deletePresetByName", json::array({"no such preset"})), json(false));
    EXPECT_EQ(countFiles(profile.presetsFolder), before);
    EXPECT_FALSE(fs::exists(profile.dataFolder / "escape.varnossqzpreset"));
    EXPECT_FALSE(fs::exists(profile.root / "b.varnossqzpreset"));
}

TEST_F(PresetStore, FailedSaveReturnsFalseAndLeavesTheOldFile)
{
    ASSERT_TRUE(save("Keep"));
    const std::string old = fileBytes(presetFile("Keep"));
    // Makes another preset current, so a failed save that still took over the name would show
    // below.
    ASSERT_TRUE(load("Drums/Kick Click"));

    // Block the temporary file the save writes first: a folder where it would go.
    const fs::path blocked = fs::path(temporaryPathFor(presetFile("Keep").string()));
    ASSERT_EQ(blocked.parent_path(), profile.presetsFolder);
    // The inner folder keeps the obstacle from being empty, so a plain remove cannot clear it out
    // of the way.
    fs::create_directories(blocked / "inside");
    controller->setParamNormalized(kAttack, 0.123);
    EXPECT_FALSE(save("Keep"));
    EXPECT_EQ(fileBytes(presetFile("Keep")), old);
    EXPECT_EQ(current(), "Drums/Kick Click") << "a failed save leaves the current preset";

    // A folder that cannot exist (a file is in its way) fails the same way.
    writeBytes(profile.presetsFolder / "Plain", "x");
    EXPECT_FALSE(save("Plain/Kick"));

    fs::remove_all(blocked);
    // The same save succeeds once the obstacle is gone, which shows that nothing else held it
    // back. The file now differs because attack has moved to 0.123.
    EXPECT_TRUE(save("Keep"));
    EXPECT_NE(fileBytes(presetFile("Keep")), old);
}

TEST_F(PresetStore, NoDataFolderMeansNoStore)
{
    // Both variables are cleared so that the test holds on either platform. The store must then
    // answer with an empty list or false, and not with an error.
    qzhost::writeEnvironment("HOME", std::nullopt);
    qzhost::writeEnvironment("USERPROFILE", std::nullopt);
    EXPECT_EQ(list(), json::array());
    EXPECT_EQ(call("savePresetByName", json::array({"x"})), json(false));
    EXPECT_EQ(call("loadPresetByName", json::array({"x"})), json(false));
    EXPECT_EQ(call("deletePresetByName", json::array({"x"})), json(false));
}

TEST_F(PresetStore, FunctionsAreBoundInOrder)
{
    const char* names[] = {"listPresetsByCategory", "loadPresetByName", "savePresetByName",
                           "deletePresetByName",    "getCurrentPreset", "getKnobReset"};
    ASSERT_EQ(view->initScripts.size(), std::size(names));
    // One script per function, in the order of binding; the count after the loop rules out further
    // functions.
    for (std::size_t i = 0; i < std::size(names); ++i)
        EXPECT_NE(view->initScripts[i].find(std::string("var name = '") + names[i] + "';"), std::string::npos) << names[i];
    EXPECT_EQ(view->boundCount(), std::size(names));
}

TEST_F(PresetStore, TheEditorViewCarriesThePresetFunctionsOnce)
{
    Steinberg::IPtr<Steinberg::IPlugView> first = Steinberg::owned(controller->createView("editor"));
    Steinberg::IPtr<Steinberg::IPlugView> second = Steinberg::owned(controller->createView("editor"));
    auto* editor = dynamic_cast<webhost::WebviewPluginView*>(first.get());
    ASSERT_NE(editor, nullptr);
    // Both views must hand out the same binding sets, so opening the editor again adds no second
    // copy of the functions.
    ASSERT_EQ(editor->getBindingsList(), dynamic_cast<webhost::WebviewPluginView*>(second.get())->getBindingsList());
    qzhost::RecordingWebview page;
    for (webhost::Bindings* set : editor->getBindingsList())
        set->Bind(&page);
    EXPECT_EQ(page.result("listPresetsByCategory"), kFactoryListing);
    EXPECT_EQ(page.result("savePresetByName", json::array({"From the editor"})), json(true));
    EXPECT_EQ(page.result("getCurrentPreset"), json("From the editor"));
}

TEST_F(PresetStore, KnobResetFollowsTheCurrentPreset)
{
    // With no preset loaded, the default is the answer.
    EXPECT_EQ(call("getKnobReset", json::array({100})), json(0.5));
    ASSERT_TRUE(load("Drums/Kick Click"));
    // Ids the preset holds give its value, other known ids give their default, and extra arguments
    // are ignored. Only an integer counts as an id, so 100.0 and a quoted 100 give null.
    // 4294967396 is 2^32 + 100 and must not wrap round to 100.
    const std::pair<json, json> cases[] = {
        {json::array({100}), json(0.8)},
        {json::array({100u}), json(0.8)},
        {json::array({100, "extra"}), json(0.8)},
        {json::array({902}), json(0.0)},
        {json::array({1}), json(0.0)},
        {json::array({106}), json(1.0)},
        {json::array({100.0}), json(nullptr)},
        {json::array({"100"}), json(nullptr)},
        {json::array(), json(nullptr)},
        {json::array({-1}), json(nullptr)},
        {json::array({5}), json(nullptr)},
        {json::array({4294967396ull}), json(nullptr)},
        {json::array({2147483648ull}), json(nullptr)},
        {json::array({nullptr}), json(nullptr)},
        {json(100), json(nullptr)},
    };
    for (const auto& [params, expected] : cases)
        EXPECT_EQ(call("getKnobReset", params), expected) << params.dump();
}

TEST_F(PresetStore, CurrentPresetFromAStateIsAlwaysValidText)
{
    // Puts the name straight into the controller, past the name checks that the bound functions
    // apply.
    controller->getCurrentPreset().name = "Bad\xff\xfe Name";
    const json name = call("getCurrentPreset");
    ASSERT_TRUE(name.is_string());
    // Each of the two broken bytes becomes its own U+FFFD, encoded as EF BF BD, and the rest of
    // the name is kept.
    EXPECT_EQ(name.get<std::string>(), "Bad\xEF\xBF\xBD\xEF\xBF\xBD Name");
}

} // namespace
} // namespace qztest
