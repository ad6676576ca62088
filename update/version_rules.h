#pragma once
// Version numbers: an optional v, then one to four dot-separated parts of one to nine digits.
// Missing parts count as 0 when two versions are compared.

#include "update/update_records.h"

#include <string>

namespace VarnossQZ {

bool parseVersion(const std::string& text, VersionParts& parts);
bool isValidVersion(const std::string& text);
// a is newer than b; false when either is not a valid version.
bool isNewerVersion(const std::string& a, const std::string& b);

} // namespace VarnossQZ
