#pragma once
// Opening a link of the page in the user's browser.

#include <functional>
#include <string>

namespace VarnossQZ {

// An http or https address in lower case with nothing in it that could end or split it on the
// way to the shell: no white space, control characters or quotes.
bool isOpenableUrl(const std::string& url);

// Opens an address that isOpenableUrl accepted; true when the system took it.
using UrlOpener = std::function<bool(const std::string& url)>;
// Replaces the opener (tests); an empty function puts the system's back.
void setUrlOpener(UrlOpener opener);
bool openUrl(const std::string& url);

// The system's opener.
bool openUrlWithSystem(const std::string& url);

} // namespace VarnossQZ
