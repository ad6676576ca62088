/*
 * Implements the file operations with POSIX calls. Saving goes through replaceFile, which writes
 * and syncs a temporary file beside the target before renaming it over the target; reading and
 * listing gather everything into memory and close their handles before returning.
 */
#include "core/file_system.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VarnossQZ {

namespace {

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // write may take fewer bytes than asked, so the loop drops what was written and goes on
        // with the rest; an interrupted call is simply repeated.
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

EntryKind entryKind(const std::string& path)
{
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return EntryKind::None;
    if (S_ISREG(info.st_mode))
        return EntryKind::File;
    if (S_ISDIR(info.st_mode))
        return EntryKind::Folder;
    return EntryKind::Other;
}

bool createFolder(const std::string& path)
{
    // The umask narrows this mode: with 022, 0777 becomes 0755.
    return ::mkdir(path.c_str(), 0777) == 0;
}

std::string temporaryPathFor(const std::string& path)
{
    const std::string folder = parentPath(path);
    std::string temporary = folder.empty() ? std::string("./") : folder;
    // The parent of "/x" is "/", which already ends in a separator; "/a/x" gives "/a", which needs
    // one.
    if (temporary.back() != '/')
        temporary.push_back('/');
    temporary.append(".varnossqz-").append(std::to_string(static_cast<long long>(::getpid()))).append(".tmp");
    return temporary;
}

bool replaceFile(const std::string& path, std::string_view bytes)
{
    if (path.empty())
        return false;
    const std::string temporary = temporaryPathFor(path);
    ::unlink(temporary.c_str()); // a leftover of an interrupted save
    // O_EXCL makes this fail if the name has reappeared since the unlink, rather than write into
    // another's file.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // The data is synced before the rename, so that a crash does not leave the target's name on
    // unwritten contents.
    bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    // close stands first so that it also runs after a failed write.
    written = ::close(fd) == 0 && written;
    if (written && ::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

bool replaceTextFile(const std::string& path, std::string_view text)
{
    return replaceFile(path, text);
}

std::optional<std::string> readFileBytes(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

bool removeEntry(const std::string& path)
{
    return std::remove(path.c_str()) == 0;
}

std::optional<std::vector<std::string>> folderEntryNames(const std::string& path)
{
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr)
        return std::nullopt;
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (entry == nullptr)
            break;
        // The next readdir may overwrite the entry, so the name is copied.
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(folder);
    return names;
}

} // namespace VarnossQZ
