#include "tests/support/test_profile.h"

#include "update/update_files.h"
#include "update/update_records.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qztest {

namespace {

struct TestProfile {
    std::string folder;
    int owner = 0;

    TestProfile()
    {
        const std::string base = profileBaseFolder();
        std::error_code error;
        std::filesystem::create_directories(base, error);
        folder = makeUniqueFolder(base);
        if (folder.empty())
            std::abort(); // never fall back to the real profile
        owner = currentProcessId();
        const char sep = nativeSeparator();
        VarnossQZ::UpdateSettings off;
        off.checkEnabled = false;
        VarnossQZ::writeWholeFile(folder + sep + "Documents" + sep + "VarnossQZ" + sep + "update-settings.txt",
                                  VarnossQZ::formatSettingsFile(off));
        setProfileEnvironment(folder);
        setEnvironmentValue("VARNOSSQZ_UPDATE_TEST_PORT", "1");
        setEnvironmentValue("VARNOSSQZ_UPDATE_TEST_CA", "");
        // Loopback requests never go through a proxy of the machine.
        setEnvironmentValue("NO_PROXY", "127.0.0.1,localhost");
        setEnvironmentValue("no_proxy", "127.0.0.1,localhost");
    }
    ~TestProfile()
    {
        // Only the process that made it; a forked child leaves it to its parent.
        if (owner != currentProcessId())
            return;
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
};

// Made before main, so even code that runs ahead of the tests sees it.
const TestProfile profile;

} // namespace

const std::string& testProfileFolder()
{
    return profile.folder;
}

} // namespace qztest
