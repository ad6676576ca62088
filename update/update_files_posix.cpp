/*
 * Creates one folder or renames one file with the POSIX calls.
 */
#include "update/update_files.h"

#include <cstdio>
#include <sys/stat.h>

namespace VarnossQZ {

void createUpdateFolder(const std::string& path)
{
    mkdir(path.c_str(), 0777);
}

bool replaceUpdateFile(const std::string& from, const std::string& to)
{
    // An existing target is replaced in one step.
    return std::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace VarnossQZ
