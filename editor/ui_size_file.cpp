/*
 * Turns an editor size into one line of text and back, and keeps that line on disk between
 * editors. Loading goes from path to file bytes to first line to parsed state, and falls back to
 * the defaults as soon as one step yields nothing. Saving sanitizes, formats and then replaces the
 * file. Reader and writer must agree on the field order and on the scale being stored as a whole
 * percent.
 */
#include "editor/ui_size_file.h"

#include "core/file_system.h"
#include "core/user_data_folder.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

namespace VarnossQZ {

namespace {

constexpr long kMinFileInteger = 1;
constexpr long kMaxFileInteger = 100000;

bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::vector<std::string> splitTokens(const std::string& line)
{
    std::vector<std::string> tokens;
    std::string current;
    for (char c : line) {
        if (isSeparator(c)) {
            if (!current.empty())
                tokens.push_back(std::move(current));
            // A moved-from string has no specified value, so it is emptied before the next token
            // is gathered.
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty())
        tokens.push_back(std::move(current));
    return tokens;
}

// A whole decimal token within the file's integer range.
bool readFileInteger(const std::string& token, long& value)
{
    const char* begin = token.c_str();
    char* end = nullptr;
    // On overflow strtol returns the largest or smallest long, which the range check below
    // refuses, so errno need not be read.
    const long parsed = std::strtol(begin, &end, 10);
    // The whole token, also past a NUL byte that would end the C string early.
    if (end == begin || end != begin + token.size())
        return false;
    if (parsed < kMinFileInteger || parsed > kMaxFileInteger)
        return false;
    value = parsed;
    return true;
}

// A name beside the target that no other writer picks, so a half-written file never replaces it.
} // namespace

std::string uiSizeFilePath()
{
    const std::string folder = userDataFolder();
    if (folder.empty())
        return folder;
    return folder + pathSeparator() + "ui-size.txt";
}

bool parseUiSizeLine(const std::string& line, UiSizeState& out)
{
    const std::vector<std::string> tokens = splitTokens(line);
    // Tokens past the fourth are ignored.
    if (tokens.size() < 4)
        return false;
    UiSizeState state;
    if (tokens[0] == "auto")
        state.mode = kUiModeAuto;
    else if (tokens[0] == "fixed")
        state.mode = kUiModeFixed;
    else
        return false;
    long percent = 0, width = 0, height = 0;
    if (!readFileInteger(tokens[1], percent) || !readFileInteger(tokens[2], width) ||
        !readFileInteger(tokens[3], height))
        return false;
    const double scale = static_cast<double>(percent) * 0.01;
    state.scale = state.mode == kUiModeFixed ? sanitizeFixedScale(scale) : sanitizeAutoScale(scale);
    // The casts cannot overflow, since readFileInteger lets through at most 100000.
    state.width = clampUiLength(static_cast<std::int32_t>(width), kUiMinWidth, kUiMaxWidth);
    state.height = clampUiLength(static_cast<std::int32_t>(height), kUiMinHeight, kUiMaxHeight);
    out = state;
    return true;
}

std::string formatUiSizeLine(const UiSizeState& state)
{
    const UiSizeState s = sanitizeUiSize(state);
    std::string line = s.mode == kUiModeFixed ? "fixed" : "auto";
    line += ' ';
    // Rounding matters: 1.15 * 100.0 comes out just below 115, and plain truncation would store
    // 114.
    line += std::to_string(std::lround(s.scale * 100.0));
    line += ' ';
    line += std::to_string(s.width);
    line += ' ';
    line += std::to_string(s.height);
    line += '\n';
    return line;
}

UiSizeState loadUiSizeFile()
{
    const UiSizeState defaults;
    const std::string path = uiSizeFilePath();
    if (path.empty())
        return defaults;
    const std::optional<std::string> bytes = readFileBytes(path);
    if (!bytes || bytes->empty())
        return defaults;
    UiSizeState state;
    // Without a newline, find gives npos and substr takes the whole text. A '\r' before the
    // newline counts as a separator.
    if (!parseUiSizeLine(bytes->substr(0, bytes->find('\n')), state))
        return defaults;
    return state;
}

void saveUiSizeFile(const UiSizeState& state)
{
    const std::string path = uiSizeFilePath();
    if (path.empty())
        return;
    // Written beside and renamed over, so a failed write leaves the last size as it was.
    createFolders(parentPath(path));
    replaceTextFile(path, formatUiSizeLine(state));
}

} // namespace VarnossQZ
