#pragma once
// Page addresses as the Linux browser checks them: the page the host opens fixes a root (its
// folder), and only documents below that root may load or talk to the host.

#include <cstdint>
#include <string>

namespace webhost {

// The file URL of a path; a text that already has a scheme is returned unchanged.
std::string pageUrlFrom(const std::string& pathOrUrl);
// The root of a page: its URL without query and fragment, cut after the last "/" of the path.
// Empty for a URL without a scheme or without a path.
std::string pageRootOf(const std::string& url);
// True when url lies below root (byte prefix; an empty root admits nothing).
bool isWithinRoot(const std::string& url, const std::string& root);
// The origin the browser gives documents below root: "file://" for file URLs, else scheme and
// authority ("http://127.0.0.1:8080"). Empty when there is none.
std::string originOf(const std::string& root);

// 64-bit FNV-1a over the UTF-16LE bytes of a UTF-8 path, as the browser data folder is named.
std::uint64_t moduleFolderHash(const std::string& utf8Path);
// "webhost/" and the hash as 16 lower-case hexadecimal digits.
std::string browserDataFolderName(const std::string& utf8ModulePath);

} // namespace webhost
