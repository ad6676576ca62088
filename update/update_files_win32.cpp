#include "update/update_files.h"

#include <windows.h>

namespace VarnossQZ {

// Paths are in the process's ANSI code page, as the C run-time gives them.
void createUpdateFolder(const std::string& path)
{
    CreateDirectoryA(path.c_str(), nullptr);
}

bool replaceUpdateFile(const std::string& from, const std::string& to)
{
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

} // namespace VarnossQZ
