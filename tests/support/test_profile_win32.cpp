#include "tests/support/test_profile.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace qztest {

namespace {

// Wine maps the Unix root to drive Z:, so a Unix path from the test driver has a Windows form.
std::string windowsForm(std::string path)
{
    if (!path.empty() && path[0] == '/')
        path = "Z:" + path;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

} // namespace

std::string profileBaseFolder()
{
    const char* base = std::getenv("QZ_TEST_PROFILE");
    if (base != nullptr && base[0] != '\0')
        return windowsForm(base);
    char temp[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof temp, temp);
    std::string folder = n > 0 && n <= MAX_PATH ? std::string(temp, n) : std::string(".");
    while (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    return folder;
}

std::string makeUniqueFolder(const std::string& base)
{
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "\\profile-%lu-%lu-%u", GetCurrentProcessId(), GetTickCount(), attempt);
        const std::string folder = base + name;
        if (CreateDirectoryA(folder.c_str(), nullptr))
            return folder;
    }
    return {};
}

// Wine sets USERPROFILE from its prefix when a program starts; the test sets its own, which
// child processes inherit.
void setProfileEnvironment(const std::string& folder)
{
    _putenv_s("USERPROFILE", folder.c_str());
}

void setEnvironmentValue(const char* name, const std::string& value)
{
    _putenv_s(name, value.c_str()); // the empty string removes it
}

char nativeSeparator()
{
    return '\\';
}

int currentProcessId()
{
    return static_cast<int>(GetCurrentProcessId());
}

} // namespace qztest
