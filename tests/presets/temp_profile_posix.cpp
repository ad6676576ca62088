#include "tests/presets/temp_profile.h"

#include <cstdlib>

namespace qztest {

std::optional<std::string> readEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void setEnvironment(const char* name, const std::optional<std::string>& value)
{
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

std::string textLineEnd()
{
    return "\n";
}

} // namespace qztest
