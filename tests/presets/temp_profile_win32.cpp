#include "tests/presets/temp_profile.h"

#include <cstdlib>

namespace qztest {

std::optional<std::string> readEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// The run-time removes a variable that is set to the empty string.
void setEnvironment(const char* name, const std::optional<std::string>& value)
{
    _putenv_s(name, value ? value->c_str() : "");
}

std::string textLineEnd()
{
    return "\r\n";
}

} // namespace qztest
