#include "temporary_profile.h"

#include <cstdlib>

namespace qzhost {

void writeEnvironment(const char* name, const std::optional<std::string>& value)
{
    // An empty value removes the variable from the C run-time's environment.
    _putenv_s(name, value ? value->c_str() : "");
}

} // namespace qzhost
