// The Linux opener hands the address to xdg-open as one argument, with no shell in between.

#include "temporary_profile.h"

#include "editor/external_url.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

// A stand-in xdg-open on PATH that writes its arguments to a file.
class FakeXdgOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedPath = qzhost::readEnvironment("PATH");
        bin = profile.folder() / "bin";
        std::filesystem::create_directories(bin);
        record = profile.folder() / "opened.txt";
        const std::filesystem::path script = bin / "xdg-open";
        // printf repeats its format for each argument, so the record holds the count and then the
        // arguments, each followed by a bar. The script writes to a .part file and renames it, so
        // received() can't see half a record.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << record.string() << ".part'\nmv '"
                              << record.string() << ".part' '" << record.string() << "'\n";
        chmod(script.c_str(), 0755);
        qzhost::writeEnvironment("PATH", bin.string() + ":/usr/bin:/bin");
    }
    void TearDown() override { qzhost::writeEnvironment("PATH", savedPath); }

    // What the stand-in received, once it has run.
    std::string received()
    {
        // The opener may return before the script has run, so this waits up to 500 * 10 ms = 5
        // seconds.
        for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(record);
        std::stringstream text;
        text << in.rdbuf();
        // Without this the next call would find the old record at once and not wait.
        std::filesystem::remove(record);
        return text.str();
    }

    qzhost::TemporaryProfile profile;
    std::optional<std::string> savedPath;
    std::filesystem::path bin;
    std::filesystem::path record;
};

} // namespace

TEST_F(FakeXdgOpen, TheAddressIsOneArgumentAsItStands)
{
    const std::string urls[] = {
        "https://varnoss.example/manual",
        "https://varnoss.example/$(touch${IFS}pwned);`id`|x&y>z",
    };
    for (const std::string& url : urls) {
        ASSERT_TRUE(VarnossQZ::openUrlWithSystem(url)) << url;
        EXPECT_EQ(received(), "1|" + url + "|") << url;
    }
    // A shell would have run the touch in the second address and left this file.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "pwned"));
}

TEST_F(FakeXdgOpen, NoOpenerIsAFailure)
{
    std::filesystem::remove(bin / "xdg-open");
    // With only the emptied folder on PATH, no installed opener can answer.
    qzhost::writeEnvironment("PATH", bin.string());
    EXPECT_FALSE(VarnossQZ::openUrlWithSystem("https://varnoss.example/"));
}
