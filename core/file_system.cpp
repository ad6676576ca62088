/*
 * Path handling shared by both platforms, with recursive folder creation built on each platform's
 * entryKind and createFolder.
 */
#include "core/file_system.h"

#include "core/user_data_folder.h"

namespace VarnossQZ {

namespace {

bool isSeparator(char c)
{
    return c == '/' || c == pathSeparator();
}

} // namespace

std::string joinPath(const std::string& folder, std::string_view relative)
{
    std::string path = folder;
    path += pathSeparator();
    for (char c : relative)
        path += c == '/' ? pathSeparator() : c;
    return path;
}

std::string parentPath(const std::string& path)
{
    // "/a/b//" is cut to "/a/b", then "/a/", then "/a". The last loop stops at one character, so
    // "/a" gives "/" and not an empty path.
    std::size_t end = path.size();
    while (end > 0 && isSeparator(path[end - 1]))
        --end;
    while (end > 0 && !isSeparator(path[end - 1]))
        --end;
    while (end > 1 && isSeparator(path[end - 1]))
        --end;
    return path.substr(0, end);
}

bool createFolders(const std::string& path)
{
    std::string folder = path;
    while (folder.size() > 1 && isSeparator(folder.back()))
        folder.pop_back();
    if (folder.empty())
        return false;
    switch (entryKind(folder)) {
    case EntryKind::Folder:
        return true;
    case EntryKind::None:
        break;
    default:
        return false;
    }
    // The recursion climbs until an ancestor exists or no parent is left, then creates the folders
    // from the top down.
    const std::string parent = parentPath(folder);
    if (!parent.empty() && parent != folder && !createFolders(parent))
        return false;
    // Another process may have made it in the meantime.
    return createFolder(folder) || entryKind(folder) == EntryKind::Folder;
}

} // namespace VarnossQZ
