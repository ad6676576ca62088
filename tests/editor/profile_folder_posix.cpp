/*
 * Wraps getenv, setenv and unsetenv; a variable that is not set reads as nullopt, while one set to
 * nothing reads as an empty string.
 */
#include "profile_folder.h"

#include <cstdlib>

namespace qztest {

std::optional<std::string> readEnvironmentVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void setEnvironmentVariable(const char* name, const std::string& value)
{
    setenv(name, value.c_str(), 1);
}

void unsetEnvironmentVariable(const char* name)
{
    unsetenv(name);
}

} // namespace qztest
