/*
 * Checks how the data folder and the two update file paths are derived from environment variables.
 * Each test sets or removes USERPROFILE and HOME, then compares the returned strings. The
 * variables belong to the whole process, so the fixture saves them before a test and puts them
 * back afterwards. The expected paths differ by platform, hence the two groups of tests.
 */
#include "core/user_data_folder.h"
#include "tests/core_model/environment.h"

#include <gtest/gtest.h>

using namespace VarnossQZ;

namespace {

// Keeps the two variables as they were around each test.
class UserDataFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedProfile = readEnvironment("USERPROFILE");
        savedHome = readEnvironment("HOME");
    }
    void TearDown() override
    {
        restore("USERPROFILE", savedProfile);
        restore("HOME", savedHome);
    }
    static void restore(const char* name, const std::optional<std::string>& value)
    {
        // An empty optional means the variable was not set at all, which is not the same as set to
        // an empty string, so it is removed again rather than set to "".
        if (value)
            setEnvironment(name, *value);
        else
            unsetEnvironment(name);
    }
    std::optional<std::string> savedProfile, savedHome;
};

} // namespace

#if defined(_WIN32)

TEST_F(UserDataFolderTest, UnderTheUserProfile)
{
    setEnvironment("USERPROFILE", "C:\\Users\\demo");
    EXPECT_EQ(userDataFolder(), "C:\\Users\\demo\\Documents\\VarnossQZ");
    EXPECT_EQ(updateSettingsPath(), "C:\\Users\\demo\\Documents\\VarnossQZ\\update-settings.txt");
    EXPECT_EQ(updateCachePath(), "C:\\Users\\demo\\Documents\\VarnossQZ\\update-cache.txt");
}

TEST_F(UserDataFolderTest, NoProfileNoFolder)
{
    unsetEnvironment("USERPROFILE");
    setEnvironment("HOME", "C:\\home"); // not the profile on Windows
    EXPECT_EQ(userDataFolder(), "");
    EXPECT_EQ(updateSettingsPath(), "");
    EXPECT_EQ(updateCachePath(), "");
    // An empty profile counts as none. The file paths are then empty too, not a bare file name
    // that would land in the current directory.
    setEnvironment("USERPROFILE", "");
    EXPECT_EQ(userDataFolder(), "");
    EXPECT_EQ(updateCachePath(), "");
}

#else

TEST_F(UserDataFolderTest, UnderTheUserProfile)
{
    setEnvironment("USERPROFILE", "/tmp/demo");
    // Both variables are set, to different folders, so the result shows that USERPROFILE comes
    // first.
    setEnvironment("HOME", "/home/other");
    EXPECT_EQ(userDataFolder(), "/tmp/demo/Documents/VarnossQZ");
    EXPECT_EQ(updateSettingsPath(), "/tmp/demo/Documents/VarnossQZ/update-settings.txt");
    EXPECT_EQ(updateCachePath(), "/tmp/demo/Documents/VarnossQZ/update-cache.txt");
}

TEST_F(UserDataFolderTest, EmptyOrUnsetProfileFallsBackToHome)
{
    setEnvironment("HOME", "/home/demo");
    for (bool empty : {true, false}) {
        if (empty)
            setEnvironment("USERPROFILE", "");
        else
            unsetEnvironment("USERPROFILE");
        EXPECT_EQ(userDataFolder(), "/home/demo/Documents/VarnossQZ");
        EXPECT_EQ(updateSettingsPath(), "/home/demo/Documents/VarnossQZ/update-settings.txt");
    }
}

TEST_F(UserDataFolderTest, NoProfileNoFolder)
{
    unsetEnvironment("USERPROFILE");
    unsetEnvironment("HOME");
    EXPECT_EQ(userDataFolder(), "");
    EXPECT_EQ(updateSettingsPath(), "");
    EXPECT_EQ(updateCachePath(), "");
    setEnvironment("USERPROFILE", "");
    setEnvironment("HOME", "");
    EXPECT_EQ(userDataFolder(), "");
    EXPECT_EQ(updateCachePath(), "");
}

#endif

TEST_F(UserDataFolderTest, ReadsTheEnvironmentAnewEachCall)
{
    // The values need not be real folders, since only strings are compared. A result kept from the
    // first call would still begin with A.
    setEnvironment("USERPROFILE", "A");
    const std::string first = userDataFolder();
    setEnvironment("USERPROFILE", "B");
    EXPECT_NE(userDataFolder(), first);
    EXPECT_EQ(userDataFolder().substr(0, 2), std::string("B") + pathSeparator());
}
