// The page's update functions answered by the controller of a plug-in made as a host makes it:
// its initialize hands the update check the user's files, its editor binds the functions.

#include "bundle_fixture.h"
#include "run_program.h"
#include "temporary_profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

namespace {

class UpdateCallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* host = std::getenv("QZ_HOST");
        // The null check precedes the assignment because a std::string cannot be made from a null
        // pointer.
        ASSERT_TRUE(host != nullptr) << "QZ_HOST is not set";
        hostProgram = host;
        ASSERT_FALSE(qztest::bundlePath().empty()) << "QZ_BUNDLE is not set";
    }
    void writeDataFile(const char* name, const std::string& text)
    {
        // The folder must exist already, as an ofstream does not create it. An existing file is
        // replaced whole, and the temporary stream closes at once, so the next process reads the
        // full text.
        std::ofstream(profile.folder() / "Documents" / "VarnossQZ" / name, std::ios::binary) << text;
    }
    std::string call(const std::string& function)
    {
        const qztest::ProgramResult result = qztest::runProgram(hostProgram, {"call", qztest::bundlePath(), function});
        EXPECT_EQ(result.exitCode, 0);
        std::string line = result.output.substr(0, result.output.find('\n'));
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }

    qzhost::TemporaryProfile profile;
    std::string hostProgram;
};

} // namespace

TEST_F(UpdateCallTest, CheckingSwitchedOffInTheUsersSettings)
{
    // No file is written first: the test relies on checking being off in the profile as it comes.
    EXPECT_EQ(call("getUpdateCheckResult"), R"({"checked":false,"downloadUrl":"","enabled":false,)"
                                            R"("latestVersion":"","notes":"","show":false,"updateAvailable":false})");
}

TEST_F(UpdateCallTest, AFreshCachedReplyAnswersWithoutAsking)
{
    // Switches checking on, so the answer has to come from the cache file written next.
    writeDataFile("update-settings.txt", "varnossqz-update-settings 1\ncheck=1\nskip=\nremind_until=0\n");
    // The current time makes the stored reply fresh. Its version, url and notes must come back as
    // latestVersion, downloadUrl and notes, with "2.0" counted as an available update.
    writeDataFile("update-cache.txt", "varnossqz-update-cache 1\nfetched=" + std::to_string(std::time(nullptr)) +
                                          "\nstatus=200\nbody={\"version\":\"2.0\",\"url\":\"https://example.com/"
                                          "dl\",\"notes\":\"Better\"}\n");
    EXPECT_EQ(call("getUpdateCheckResult"), R"({"checked":true,"downloadUrl":"https://example.com/dl","enabled":true,)"
                                            R"("latestVersion":"2.0","notes":"Better","show":true,"updateAvailable":true})");
}
