/*
 * Implements the file operations with the wide Win32 calls, while callers keep to narrow paths.
 * Each path passes through widePath first, and an empty result means the operation fails before
 * touching the disk. Names found in a folder go the other way through narrowName. Saving writes a
 * temporary file, flushes and closes it, then moves it over the target.
 */
#include "core/file_system.h"

#include <windows.h>

namespace VarnossQZ {

namespace {

// Narrow paths are in the ANSI code page; a byte string that is not valid there names no file.
std::wstring widePath(const std::string& path)
{
    // The conversion takes its length as an int, hence the upper limit.
    if (path.empty() || path.size() > 0x7fffffff)
        return {};
    // This call only measures. As the length is given, no terminator is counted: "a.txt" yields 5.
    const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                                           nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), wide.data(), length);
    // A NUL inside the name would cut the path short.
    if (wide.find(L'\0') != std::wstring::npos)
        return {};
    return wide;
}

// A file name back in the ANSI code page; nothing when a character has no exact counterpart.
std::optional<std::string> narrowName(const wchar_t* name)
{
    const int wideLength = static_cast<int>(wcslen(name));
    if (wideLength == 0)
        return std::string();
    BOOL usedDefault = FALSE;
    // The flag stops a character from turning into a merely similar one, which would give a name
    // that opens a different file or none. Such a character sets usedDefault instead.
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, wideLength, nullptr, 0, nullptr,
                                           &usedDefault);
    if (length <= 0 || usedDefault)
        return std::nullopt;
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, wideLength, narrow.data(), length, nullptr, &usedDefault);
    if (usedDefault)
        return std::nullopt;
    return narrow;
}

bool writeAll(HANDLE file, std::string_view bytes)
{
    while (!bytes.empty()) {
        // WriteFile counts in 32 bits, so large contents go out in chunks of up to 256 MiB; 600
        // MiB takes 256, 256 and 88.
        const DWORD chunk = bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        // A call that succeeds but writes nothing counts as a failure, since the loop would
        // otherwise make no progress.
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0)
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// Text files on Windows end their lines with CR LF.
std::string withTextLineEnds(std::string_view text)
{
    std::string bytes;
    // Reserves room for one added CR per 16 characters, so 1600 characters reserve 1700; text with
    // shorter lines just makes the string grow.
    bytes.reserve(text.size() + text.size() / 16);
    // The input should hold bare line feeds: "a\nb" grows from 3 bytes to 4, but an existing CR LF
    // would gain a second CR.
    for (char c : text) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    return bytes;
}

} // namespace

EntryKind entryKind(const std::string& path)
{
    const std::wstring wide = widePath(path);
    if (wide.empty())
        return EntryKind::None;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return EntryKind::None;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return EntryKind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return EntryKind::Other;
    return EntryKind::File;
}

bool createFolder(const std::string& path)
{
    const std::wstring wide = widePath(path);
    return !wide.empty() && CreateDirectoryW(wide.c_str(), nullptr) != 0;
}

std::string temporaryPathFor(const std::string& path)
{
    const std::string folder = parentPath(path);
    std::string temporary = folder.empty() ? std::string(".\\") : folder;
    // For "C:\a.txt" parentPath gives "C:"; the added backslash makes that the drive's root and
    // not the drive's current folder.
    if (temporary.back() != '\\' && temporary.back() != '/')
        temporary.push_back('\\');
    temporary.append(".varnossqz-").append(std::to_string(static_cast<unsigned long>(GetCurrentProcessId()))).append(".tmp");
    return temporary;
}

bool replaceFile(const std::string& path, std::string_view bytes)
{
    const std::wstring target = widePath(path);
    const std::wstring temporary = widePath(temporaryPathFor(path));
    if (target.empty() || temporary.empty())
        return false;
    DeleteFileW(temporary.c_str()); // a leftover of an interrupted save
    // CREATE_NEW fails if the name exists again after the delete, and the zero share mode keeps
    // others from opening the file until it is closed.
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool written = writeAll(file, bytes) && FlushFileBuffers(file) != 0;
    // The file must be closed before it can be moved or deleted, because the handle shares
    // nothing. CloseHandle stands first so that it also runs after a failed write.
    written = CloseHandle(file) != 0 && written;
    // Without the replace flag, saving over an existing file would fail.
    if (written &&
        MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
        return true;
    DeleteFileW(temporary.c_str());
    return false;
}

bool replaceTextFile(const std::string& path, std::string_view text)
{
    return replaceFile(path, withTextLineEnds(text));
}

std::optional<std::string> readFileBytes(const std::string& path)
{
    const std::wstring wide = widePath(path);
    if (wide.empty())
        return std::nullopt;
    // Sharing read, write and delete keeps this handle from blocking other programs that use or
    // replace the file meanwhile.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::string bytes;
    char buffer[16384];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr) || got == 0)
            break;
        bytes.append(buffer, got);
    }
    CloseHandle(file);
    return bytes;
}

bool removeEntry(const std::string& path)
{
    const std::wstring wide = widePath(path);
    if (wide.empty())
        return false;
    // Files and folders need different calls, so the attributes choose; RemoveDirectoryW refuses a
    // folder that still has entries.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return RemoveDirectoryW(wide.c_str()) != 0;
    return DeleteFileW(wide.c_str()) != 0;
}

std::optional<std::vector<std::string>> folderEntryNames(const std::string& path)
{
    std::wstring pattern = widePath(path);
    if (pattern.empty())
        return std::nullopt;
    // The search needs a wildcard: "C:\presets" becomes "C:\presets\*".
    if (pattern.back() != L'\\' && pattern.back() != L'/')
        pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    // No match is an empty list and not a failure: the root of an empty drive has no "." entry to
    // find.
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? std::optional<std::vector<std::string>>(std::vector<std::string>())
                                                      : std::nullopt;
    std::vector<std::string> names;
    // The search call has already filled in the first entry, so it is handled before the next is
    // fetched. continue jumps to the loop condition and so still advances.
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (std::optional<std::string> narrow = narrowName(found.cFileName))
            names.push_back(std::move(*narrow));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

} // namespace VarnossQZ
