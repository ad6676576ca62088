#pragma once
// File URLs for pages on disk.

#include <string>

namespace webhost {

// The file URL of a local path (UTF-8; Windows drive, UNC or POSIX form): forward slashes,
// every byte outside the unreserved characters, '/' and a drive's ':' percent-encoded.
std::string fileUrl(const std::string& path);

// The file URL of index.html in the folder contentRoot (with or without a trailing separator).
std::string indexPageUrl(const std::string& contentRoot);

} // namespace webhost
