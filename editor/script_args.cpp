/*
 * Reads single values out of the page's arguments; a missing one comes back as null and
 * int32Element takes null, so calls can be chained and end in a default.
 */
#include "editor/script_args.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace VarnossQZ {

std::size_t elementCount(const nlohmann::json& params)
{
    if (params.is_null())
        return 0;
    if (params.is_array())
        return params.size();
    if (params.is_object() && params.empty())
        return 0;
    throw std::invalid_argument("script arguments are not an array");
}

const nlohmann::json* elementAt(const nlohmann::json& params, std::size_t i)
{
    if (i >= elementCount(params))
        return nullptr;
    // Points into params, so it is good only while params lives and is unchanged.
    return &params[i];
}

std::optional<std::int32_t> int32Element(const nlohmann::json* value)
{
    if (value == nullptr)
        return std::nullopt;
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    // Tested first because is_number_integer is also true for unsigned values, and reading a huge
    // one as int64 would wrap it.
    if (value->is_number_unsigned()) {
        const auto v = value->get<std::uint64_t>();
        return v <= std::uint64_t(hi) ? std::optional<std::int32_t>(std::int32_t(v)) : std::nullopt;
    }
    if (value->is_number_integer()) {
        const auto v = value->get<std::int64_t>();
        return v >= lo && v <= hi ? std::optional<std::int32_t>(std::int32_t(v)) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace VarnossQZ
