#pragma once
// Reading the page's argument array: null or an empty array or object has no elements; any
// other value that is not an array fails the call (the bridge then leaves it unanswered).

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>

namespace VarnossQZ {

std::size_t elementCount(const nlohmann::json& params);
// Element i, or null when there is none.
const nlohmann::json* elementAt(const nlohmann::json& params, std::size_t i);
// A JSON integer that fits a 32-bit signed integer; anything else, including an integer out of
// range, gives nothing.
std::optional<std::int32_t> int32Element(const nlohmann::json* value);

} // namespace VarnossQZ
