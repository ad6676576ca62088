#include "editor/host_keys.h"

#include <cmath>

namespace VarnossQZ {

namespace {

constexpr std::uint32_t kF10 = 0x79;

// A boolean as 0 or 1, a number truncated toward zero; nothing for any other value. Kept as a
// double so that no value from the page is converted to an integer before it is range-checked.
std::optional<double> keyNumber(const nlohmann::json& value)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number_float()) {
        const double v = value.get<double>();
        return std::isfinite(v) ? std::trunc(v) : std::optional<double>();
    }
    if (value.is_number_unsigned())
        return double(value.get<std::uint64_t>());
    if (value.is_number_integer())
        return double(value.get<std::int64_t>());
    return std::nullopt;
}

bool keyFlag(const nlohmann::json& value)
{
    const std::optional<double> v = keyNumber(value);
    return v && *v != 0.0;
}

} // namespace

std::optional<HostKey> readHostKey(const nlohmann::json& params)
{
    if (!params.is_array() || params.size() < 6)
        return std::nullopt;
    const std::optional<double> code = keyNumber(params[1]);
    if (!code || *code < 1.0 || *code > 254.0)
        return std::nullopt;
    HostKey key;
    key.keyCode = static_cast<std::uint32_t>(*code);
    key.down = keyFlag(params[0]);
    key.extended = keyFlag(params[2]);
    key.repeat = keyFlag(params[3]);
    key.alt = keyFlag(params[4]);
    key.ctrl = keyFlag(params[5]);
    return key;
}

std::uint32_t hostKeyLParam(const HostKey& key, std::uint32_t scanCode)
{
    std::uint32_t lParam = 1; // repeat count
    lParam |= (scanCode & 0xFFu) << 16;
    if (key.extended)
        lParam |= 1u << 24;
    if (key.alt)
        lParam |= 1u << 29;
    if (!key.down || key.repeat)
        lParam |= 1u << 30;
    if (!key.down)
        lParam |= 1u << 31;
    return lParam;
}

HostKeyMessage hostKeyMessage(const HostKey& key)
{
    const bool system = (key.alt && !key.ctrl) || key.keyCode == kF10;
    if (system)
        return key.down ? HostKeyMessage::SysKeyDown : HostKeyMessage::SysKeyUp;
    return key.down ? HostKeyMessage::KeyDown : HostKeyMessage::KeyUp;
}

} // namespace VarnossQZ
