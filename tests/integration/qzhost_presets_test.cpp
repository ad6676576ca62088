// The preset functions through qzhost call: each call is a new process with a new controller,
// sharing one temporary profile, as a user who opens the plug-in again and again.

#include "bundle_fixture.h"
#include "run_program.h"
#include "temporary_profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class QzhostPresetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Checked before it is assigned, because a std::string must not be made from a null
        // pointer; the failed assertion leaves SetUp at once.
        const char* host = std::getenv("QZ_HOST");
        ASSERT_TRUE(host != nullptr) << "QZ_HOST is not set";
        hostProgram = host;
        ASSERT_FALSE(qztest::bundlePath().empty()) << "QZ_BUNDLE is not set";
        // The folder has to come first, since an ofstream does not create missing directories.
        fs::create_directories(dataFolder());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the first process starts. Binary mode keeps the bare line feeds on Windows, and check=0
        // switches the update check off.
        std::ofstream(dataFolder() / "update-settings.txt", std::ios::binary)
            << "varnossqz-update-settings 1\ncheck=0\nskip=\nremind_until=0\n";
    }

    fs::path dataFolder() const { return profile.folder() / "Documents" / "VarnossQZ"; }
    fs::path presetsFolder() const { return dataFolder() / "presets"; }

    // The one line the call printed, without its line end.
    std::string call(const std::string& function, const std::string& args = "[]")
    {
        const qztest::ProgramResult result =
            qztest::runProgram(hostProgram, {"call", qztest::bundlePath(), function, args});
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns a string.
        EXPECT_EQ(result.exitCode, 0) << function << ' ' << args;
        std::string line = result.output.substr(0, result.output.find('\n'));
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }

    qzhost::TemporaryProfile profile;
    std::string hostProgram;
};

TEST_F(QzhostPresetsTest, ListSaveLoadDeleteAndKnobResetOnARealController)
{
    // Kept without the outer brackets so that the same text serves alone and behind the Custom
    // category.
    const std::string factory =
        R"({"category":"Drums","presets":["Drum Bus Punch","Kick Click","Kick Tighten","Room Punch","Room Push-Back",)"
        R"("Snare Body","Snare Snap","Tom Punch","Tom Sustain Control"]},)"
        R"({"category":"General","presets":["Acoustic Guitar Soften","Bass Pluck","Default","Percussion Snap"]})";
    EXPECT_EQ(call("listPresetsByCategory"), "[" + factory + "]");
    // The marker file is there once the first listing has run on the new profile.
    EXPECT_TRUE(fs::exists(presetsFolder() / ".factory-presets"));

    EXPECT_EQ(call("savePresetByName", R"(["My Kick"])"), "true");
    EXPECT_TRUE(fs::exists(presetsFolder() / "My Kick.varnossqzpreset"));
    EXPECT_EQ(call("listPresetsByCategory"), R"([{"category":"Custom","presets":["My Kick"]},)" + factory + "]");
    // A name that leads out of the presets folder is refused, and the next check makes sure that
    // no file appeared one level up.
    EXPECT_EQ(call("savePresetByName", R"(["../Escape"])"), "false");
    EXPECT_FALSE(fs::exists(dataFolder() / "Escape.varnossqzpreset"));

    EXPECT_EQ(call("loadPresetByName", R"(["Drums/Kick Click"])"), "true");
    EXPECT_EQ(call("loadPresetByName", R"(["Drums/Nothing"])"), "false");
    EXPECT_EQ(call("loadPresetByName", "[42]"), "false");
    // The load above happened in a process that has ended, so nothing of it remains here.
    EXPECT_EQ(call("getCurrentPreset"), R"("")") << "a new controller has no current preset";

    // The id must be written as an integer: 100 gives its reset value, 100.0 gives null, and so
    // does 5, which is no parameter.
    EXPECT_EQ(call("getKnobReset", "[100]"), "0.5");
    EXPECT_EQ(call("getKnobReset", "[100.0]"), "null");
    EXPECT_EQ(call("getKnobReset", "[5]"), "null");

    EXPECT_EQ(call("deletePresetByName", R"(["My Kick"])"), "true");
    EXPECT_FALSE(fs::exists(presetsFolder() / "My Kick.varnossqzpreset"));
    // The second delete finds nothing and says so; the list is then back to the factory presets
    // alone.
    EXPECT_EQ(call("deletePresetByName", R"(["My Kick"])"), "false");
    EXPECT_EQ(call("listPresetsByCategory"), "[" + factory + "]");
}

} // namespace
