#include "tests/core_model/environment.h"

#include <cstdlib>

std::optional<std::string> readEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

// The run-time removes a variable that is set to the empty string.
void setEnvironment(const char* name, const std::string& value)
{
    _putenv_s(name, value.c_str());
}

void unsetEnvironment(const char* name)
{
    _putenv_s(name, "");
}
