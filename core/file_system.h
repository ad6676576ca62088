#pragma once
// The few file operations the per-user files need, on narrow paths in the platform's own
// encoding (bytes on POSIX, the ANSI code page on Windows). None of them throws; a failure
// comes back as false, None or nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VarnossQZ {

enum class EntryKind { None, File, Folder, Other };

// What is at path, links followed; a status that cannot be read counts as None.
EntryKind entryKind(const std::string& path);

// Creates the one folder path; its parent must exist.
bool createFolder(const std::string& path);

// Creates path and every missing parent; true when path is a folder afterwards.
bool createFolders(const std::string& path);

// Writes text (line feeds become the platform's text line ends) to a temporary file in the
// target's folder and renames it over the target, so a failed write leaves the old file as
// it was. False when anything failed; the temporary file is then removed.
bool replaceTextFile(const std::string& path, std::string_view text);
// The same with the bytes written as they are.
bool replaceFile(const std::string& path, std::string_view bytes);

// Where replaceTextFile puts its temporary file for path: in the same folder, one name per
// process, never ending in a preset's extension.
std::string temporaryPathFor(const std::string& path);

// The file's bytes; nothing when it cannot be opened. A read error ends the bytes there.
std::optional<std::string> readFileBytes(const std::string& path);

// Removes a file or an empty folder.
bool removeEntry(const std::string& path);

// The names in a folder (never "." or ".."), in the order the file system gives them; nothing
// when the folder cannot be read. A read error part-way ends the list with what was gathered.
// Names the platform cannot turn into narrow text are left out.
std::optional<std::vector<std::string>> folderEntryNames(const std::string& path);

// folder, the platform's separator, then relative with each "/" as a separator.
std::string joinPath(const std::string& folder, std::string_view relative);

// The part of path before its last separator; empty when there is none.
std::string parentPath(const std::string& path);

} // namespace VarnossQZ
