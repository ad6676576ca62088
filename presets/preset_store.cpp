/*
 * Turns preset names into file paths, installs the factory presets and lists the presets found on
 * disk. The functions keep no state of their own; what links one call to the next is the folder's
 * contents. presetFilePath does not check its name, so one from outside has to pass
 * isValidPresetName first. The number from readFactoryPresetsVersion is meant for
 * installFactoryPresets, which rewrites that record once every preset it had to install is
 * present.
 */
#include "presets/preset_store.h"

#include "core/user_data_folder.h"
#include "presets/factory_presets.h"
#include "core/file_system.h"
#include "presets/preset_file.h"
#include "presets/utf8_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

namespace VarnossQZ {

namespace {

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

// Windows opens a device for these names, whatever extension follows and with trailing
// spaces or dots; such a name never denotes a preset file.
bool isDeviceName(std::string_view segment)
{
    // Cutting at the first full stop makes "nul.tar.gz" give "nul"; the loop below then turns the
    // "CON " of "CON .txt" into "CON".
    std::string_view base = segment.substr(0, segment.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    static constexpr std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
    for (std::string_view device : plain)
        if (equalsIgnoringCase(base, device))
            return true;
    // Only a single digit from 1 to 9 counts: "com1" is a device, "COM0" and "COM10" are not.
    if (base.size() == 4 && base[3] >= '1' && base[3] <= '9')
        return equalsIgnoringCase(base.substr(0, 3), "COM") || equalsIgnoringCase(base.substr(0, 3), "LPT");
    return false;
}

bool onlyDotsAndSpaces(std::string_view segment)
{
    // True for an empty segment too, and for "." and "..", which would otherwise let a name climb
    // out of its folder.
    return segment.find_first_not_of(". ") == std::string_view::npos;
}

// The stem of a preset file name: the name without ".varnossqzpreset", when that is its
// extension (the part from the last full stop on, a leading full stop not counting).
std::optional<std::string> presetStem(const std::string& fileName)
{
    const std::size_t dot = fileName.rfind('.');
    // The npos test must come before substr, which throws for a start past the end.
    // "a.b.varnossqzpreset" gives "a.b"; the extension's case has to match.
    if (dot == std::string::npos || dot == 0 || std::string_view(fileName).substr(dot) != kPresetExtension)
        return std::nullopt;
    return fileName.substr(0, dot);
}

// Sorted stems of the preset files directly in folder.
std::vector<std::string> presetStemsIn(const std::string& folder, const std::vector<std::string>& names)
{
    std::vector<std::string> stems;
    for (const std::string& name : names) {
        std::optional<std::string> stem = presetStem(name);
        // The kind is checked so that a sub-folder whose name ends in the extension is not listed
        // as a preset.
        if (stem && isValidUtf8(*stem) && entryKind(joinPath(folder, name)) == EntryKind::File)
            stems.push_back(std::move(*stem));
    }
    std::sort(stems.begin(), stems.end());
    return stems;
}

std::vector<std::string> presetStemsIn(const std::string& folder)
{
    const std::optional<std::vector<std::string>> names = folderEntryNames(folder);
    // A folder that cannot be read gives the same empty list as one without presets.
    return names ? presetStemsIn(folder, *names) : std::vector<std::string>();
}

} // namespace

std::string presetsFolderPath()
{
    const std::string data = userDataFolder();
    // Without this, an empty data folder would give a path starting at the separator, such as
    // "/presets".
    if (data.empty())
        return data;
    return data + pathSeparator() + "presets";
}

bool isValidPresetName(std::string_view name)
{
    if (name.empty() || name.front() == '/' || name.back() == '/')
        return false;
    if (name.find("//") != std::string_view::npos || name.find('\\') != std::string_view::npos ||
        name.find(':') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = name.find('/', start);
        // For "Bass/Deep" the first segment is "Bass" (end 4) and the next search starts at 5;
        // there end is npos, which as a count takes the rest, "Deep".
        const std::string_view segment = name.substr(start, end == std::string_view::npos ? end : end - start);
        if (onlyDotsAndSpaces(segment) || isDeviceName(segment))
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

std::string presetFilePath(const std::string& folder, std::string_view name)
{
    // Slashes in the name stay, so "Bass/Deep" ends in "Bass/Deep.varnossqzpreset".
    std::string relative(name);
    relative += kPresetExtension;
    return joinPath(folder, relative);
}

int readFactoryPresetsVersion(const std::string& folder)
{
    const std::optional<std::string> text = readFileBytes(joinPath(folder, kFactoryPresetsVersionFile));
    if (!text)
        return 0;
    // An int as a stream reads it: white space, an optional sign, decimal digits.
    std::string_view rest = *text;
    while (!rest.empty() && (rest[0] == ' ' || (rest[0] >= '\t' && rest[0] <= '\r')))
        rest.remove_prefix(1);
    // std::from_chars accepts a minus but no plus, so one plus is dropped here. "+-3" keeps its
    // plus, fails to parse and gives 0.
    if (!rest.empty() && rest[0] == '+' && rest.size() > 1 && rest[1] != '-' && rest[1] != '+')
        rest.remove_prefix(1);
    int version = 0;
    const std::from_chars_result result = std::from_chars(rest.data(), rest.data() + rest.size(), version);
    // Parsing stops at the first non-digit, so the line end after the number does no harm. Text
    // without a number, or one too large for an int, counts as version 0.
    if (result.ec != std::errc() || version < 0)
        return 0;
    return version;
}

void installFactoryPresets(const std::string& folder, int installedVersion)
{
    bool complete = true;
    for (const FactoryPreset& preset : factoryPresets()) {
        // Skipped even when its file is gone, so a factory preset the user deleted does not come
        // back. With installedVersion 2, a preset since version 3 is written and one since version
        // 2 is not.
        if (preset.sinceVersion <= installedVersion)
            continue;
        const std::string dir = joinPath(folder, preset.category);
        const std::string file = presetFilePath(dir, preset.name);
        if (!createFolders(dir)) {
            complete = false;
            continue;
        }
        // An installed file is never overwritten: the user may have changed it.
        if (entryKind(file) == EntryKind::None) {
            std::string text(kPresetHeader);
            text += '\n';
            writeFactoryPresetValues(text, preset);
            replaceTextFile(file, text);
        }
        // The disk is asked again, so a file that was already there counts as installed and a
        // failed write does not.
        if (entryKind(file) == EntryKind::None)
            complete = false;
    }
    // Recorded only when complete, so a failed installation is tried again next time.
    if (complete)
        replaceTextFile(joinPath(folder, kFactoryPresetsVersionFile), std::to_string(kFactoryPresetsVersion) + "\n");
}

std::vector<PresetCategory> listPresetFolder(const std::string& folder)
{
    const std::optional<std::vector<std::string>> names = folderEntryNames(folder);
    if (!names)
        return {};
    std::vector<PresetCategory> categories;
    for (const std::string& name : *names) {
        if (!isValidUtf8(name) || entryKind(joinPath(folder, name)) != EntryKind::Folder)
            continue;
        std::vector<std::string> presets = presetStemsIn(joinPath(folder, name));
        // Only files directly in the sub-folder count, so one that holds nothing but deeper
        // folders is left out.
        if (!presets.empty())
            categories.push_back({name, std::move(presets)});
    }
    std::sort(categories.begin(), categories.end(),
              [](const PresetCategory& a, const PresetCategory& b) { return a.category < b.category; });
    // Added after the sort so that it stays first, even before a category such as "Bass". The
    // names already read are used again.
    std::vector<std::string> loose = presetStemsIn(folder, *names);
    if (!loose.empty())
        categories.insert(categories.begin(), PresetCategory{std::string(kCustomCategory), std::move(loose)});
    return categories;
}

} // namespace VarnossQZ
