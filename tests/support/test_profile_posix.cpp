#include "tests/support/test_profile.h"

#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace qztest {

std::string profileBaseFolder()
{
    const char* base = std::getenv("QZ_TEST_PROFILE");
    if (base != nullptr && base[0] != '\0')
        return base;
    const char* temp = std::getenv("TMPDIR");
    return temp != nullptr && temp[0] != '\0' ? temp : "/tmp";
}

std::string makeUniqueFolder(const std::string& base)
{
    std::string pattern = base + "/profile-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        return {};
    return buffer.data();
}

void setProfileEnvironment(const std::string& folder)
{
    setenv("HOME", folder.c_str(), 1);
    setenv("USERPROFILE", folder.c_str(), 1);
}

// Set even when empty: replacing a variable that exists never moves the environment, which
// request threads of earlier tests may be reading.
void setEnvironmentValue(const char* name, const std::string& value)
{
    setenv(name, value.c_str(), 1);
}

char nativeSeparator()
{
    return '/';
}

int currentProcessId()
{
    return static_cast<int>(getpid());
}

} // namespace qztest
