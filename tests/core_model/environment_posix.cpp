/*
 * Reads, sets and clears variables in the process-wide environment; an unset name gives nullopt,
 * an empty value gives an empty string.
 */
#include "tests/core_model/environment.h"

#include <cstdlib>

std::optional<std::string> readEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

void setEnvironment(const char* name, const std::string& value)
{
    setenv(name, value.c_str(), 1);
}

void unsetEnvironment(const char* name)
{
    unsetenv(name);
}
