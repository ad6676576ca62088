/*
 * Gives the line end of POSIX text files.
 */
#include "tests/presets/temp_profile.h"

namespace qztest {

std::string textLineEnd()
{
    return "\n";
}

} // namespace qztest
