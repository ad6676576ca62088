/*
 * Sets or overwrites an environment variable; nullopt removes it, an empty string does not.
 */
#include "temporary_profile.h"

#include <cstdlib>

namespace qzhost {

void writeEnvironment(const char* name, const std::optional<std::string>& value)
{
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

} // namespace qzhost
