#pragma once
// Whether an address the browser reports names the page the host loaded: the bridge answers,
// grants and lets navigate only that page.

#include <string>

namespace webhost {

// True when address names the same document as page: for file addresses the same file (query,
// fragment, percent-escapes, slash direction and letter case aside), for any other address the
// same scheme, host and port. page may also be a plain Windows path. An empty page matches nothing.
bool isSamePage(const std::wstring& address, const std::wstring& page);
// True when address is nothing but the origin of page ("file:///" for a page on a local drive,
// "file://host/" for one on a share, "scheme://authority/" otherwise): the runtime names who asks
// for a permission by origin, not by document. An empty page has no origin.
bool isOriginOfPage(const std::wstring& address, const std::wstring& page);

} // namespace webhost
