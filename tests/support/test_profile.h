#pragma once
// Every test program runs with a profile folder of its own, made fresh when the program starts
// and removed when it ends, so nothing a test does reaches the real user's files. Its
// update-settings.txt switches the update check off, and the check's endpoint is a closed
// loopback port, so no test asks the real update server; tests of the check set up their own.

#include <string>

namespace qztest {

// The profile folder of this test program (HOME on Linux, USERPROFILE on Windows).
const std::string& testProfileFolder();

// Platform parts.
std::string profileBaseFolder(); // QZ_TEST_PROFILE in the platform's form, else the temp folder
std::string makeUniqueFolder(const std::string& base);
void setProfileEnvironment(const std::string& folder);
void setEnvironmentValue(const char* name, const std::string& value);
char nativeSeparator();
int currentProcessId();

} // namespace qztest
