/*
 * Converts parameter values to preset text and back. Writing runs through writePresetValues, which
 * asks a callback for each value and formats it with formatPresetValue. Reading runs from
 * parsePresetText through parsePresetLine to readClassicDouble, and lines that set nothing are
 * skipped, so a partly damaged file still yields its readable values. Numbers go through charconv,
 * which ignores the locale, and no state is kept between calls.
 */
#include "presets/preset_file.h"

#include "core/settings_conversion.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace VarnossQZ {

namespace {

// White space as the "C" locale's isspace sees it.
bool isClassicSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string_view skipSpace(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isClassicSpace(text[i]))
        ++i;
    return text.substr(i);
}

// For a number that from_chars found out of range: whether its magnitude is too large rather
// than too small. The power of its leading non-zero digit plus its exponent decides.
bool overflows(std::string_view number, bool hex)
{
    const auto isMantissaDigit = [hex](char c) { return hex ? isHexDigit(c) : isDigit(c); };
    // A hexadecimal exponent counts powers of two, so each hex digit is worth four: "10p1020"
    // gives 4 + 1020 = 1024.
    const long long digitPower = hex ? 4 : 1; // binary powers per hex digit, decimal per digit
    std::size_t i = 0;
    while (i < number.size() && isMantissaDigit(number[i]))
        ++i;
    const std::string_view integer = number.substr(0, i);
    std::string_view fraction;
    if (i < number.size() && number[i] == '.') {
        const std::size_t start = ++i;
        while (i < number.size() && isMantissaDigit(number[i]))
            ++i;
        fraction = number.substr(start, i - start);
    }
    long long leading = 0;
    if (const std::size_t k = integer.find_first_not_of('0'); k != std::string_view::npos)
        leading = static_cast<long long>(integer.size() - 1 - k) * digitPower;
    else if (const std::size_t j = fraction.find_first_not_of('0'); j != std::string_view::npos)
        leading = -static_cast<long long>(j + 1) * digitPower;
    long long exponent = 0;
    // The caller cuts the text where from_chars stopped, so a character left after the mantissa
    // can only be the e or p.
    if (i < number.size()) { // the exponent mark
        ++i;
        bool negative = false;
        if (i < number.size() && (number[i] == '+' || number[i] == '-'))
            negative = number[i++] == '-';
        // Digits past the cap are still consumed but no longer added, which keeps a very long
        // exponent from overflowing.
        for (; i < number.size() && isDigit(number[i]); ++i)
            if (exponent < 1'000'000'000)
                exponent = exponent * 10 + (number[i] - '0');
        if (negative)
            exponent = -exponent;
    }
    // The sign is enough because out-of-range numbers lie far from 1: "1e999" gives 999, "1e-999"
    // gives -999.
    return leading + exponent >= 0;
}

} // namespace

std::string formatPresetValue(double value)
{
    char buffer[64];
    // Nine digits with sign, point and exponent take far fewer than 64 characters, so the error
    // code needs no test. A reloaded value may differ beyond the ninth digit.
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 9);
    return std::string(buffer, result.ptr);
}

double readClassicDouble(std::string_view text)
{
    text = skipSpace(text);
    bool negative = false;
    // The sign is taken off here because from_chars accepts no leading plus, and a minus would
    // hide the 0x prefix from the test below.
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    std::chars_format format = std::chars_format::general;
    if (text.size() >= 2 && text[0] == '0' && (text[1] | 0x20) == 'x') {
        const std::string_view rest = text.substr(2);
        // from_chars wants hex digits without the prefix. It is dropped only when a digit follows;
        // otherwise "0x" stays in decimal format and reads as its leading 0.
        if ((!rest.empty() && isHexDigit(rest[0])) || (rest.size() >= 2 && rest[0] == '.' && isHexDigit(rest[1]))) {
            format = std::chars_format::hex;
            text = rest;
        }
    }
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(text.data(), text.data() + text.size(), value, format);
    // from_chars leaves value untouched when out of range, so the direction is worked out from the
    // text. Infinity is later refused by parsePresetLine, while a too small number is kept as 0.
    if (result.ec == std::errc::result_out_of_range) {
        const std::string_view number(text.data(), static_cast<std::size_t>(result.ptr - text.data()));
        value = overflows(number, format == std::chars_format::hex) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (result.ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

void writePresetValues(std::string& out, const std::function<double(ParamId)>& valueOf)
{
    forEachParamId([&](ParamId id) {
        if (id == kBypass)
            return;
        out += std::to_string(static_cast<std::uint32_t>(id));
        out += '=';
        out += formatPresetValue(valueOf(id));
        out += '\n';
    });
}

void writeFactoryPresetValues(std::string& out, const FactoryPreset& preset)
{
    // The settings hold plain values such as an attackTime of 5.0, so each is normalized on its
    // way into the text.
    writePresetValues(out, [&](ParamId id) { return normalizedFromSettings(id, preset.settings); });
}

std::string presetFileText(const std::function<double(ParamId)>& valueOf)
{
    std::string text(kPresetHeader);
    text += '\n';
    writePresetValues(text, valueOf);
    return text;
}

std::optional<PresetLine> parsePresetLine(std::string_view line)
{
    if (line.empty() || line[0] == '#')
        return std::nullopt;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;

    // The id as strtoul reads a 32-bit number: white space, a sign ("-" negates modulo 2^32),
    // digits; a magnitude above the range reads as the largest value. It must end at the "=".
    std::size_t i = 0;
    while (i < equals && isClassicSpace(line[i]))
        ++i;
    bool negative = false;
    if (i < equals && (line[i] == '+' || line[i] == '-'))
        negative = line[i++] == '-';
    const std::size_t digitsStart = i;
    std::uint64_t magnitude = 0;
    bool tooLarge = false;
    for (; i < line.size() && isDigit(line[i]); ++i) {
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(line[i] - '0');
        // Clamping after every digit keeps the next multiplication within 64 bits, however many
        // digits follow.
        if (magnitude > std::numeric_limits<std::uint32_t>::max()) {
            tooLarge = true;
            magnitude = std::numeric_limits<std::uint32_t>::max();
        }
    }
    // Refuses an id without digits and anything between the digits and the "=", so "12 =0.5" sets
    // nothing.
    if (i == digitsStart || i != equals)
        return std::nullopt;
    std::uint32_t id = static_cast<std::uint32_t>(magnitude);
    // Unsigned subtraction wraps: "-4294967291" becomes id 5. A magnitude that was too large stays
    // at the maximum, sign or not.
    if (negative && !tooLarge)
        id = static_cast<std::uint32_t>(0u - id);
    if (id == kBypass || !isKnownParamId(id))
        return std::nullopt;

    // Text after the number is ignored, which also lets a carriage return pass. An empty value
    // reads as 0 and still counts as set.
    const double value = readClassicDouble(line.substr(equals + 1));
    if (!std::isfinite(value))
        return std::nullopt;
    return PresetLine{id, clampNormalized(value)};
}

std::vector<PresetLine> parsePresetText(std::string_view text)
{
    std::vector<PresetLine> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Without a final line feed end is npos, and substr then takes the whole rest, so the last
        // line is not lost. Repeated ids are all returned.
        const std::string_view line = text.substr(0, end);
        if (std::optional<PresetLine> parsed = parsePresetLine(line))
            lines.push_back(*parsed);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

} // namespace VarnossQZ
