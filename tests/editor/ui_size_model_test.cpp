// The editor-size record's sanitizers, ui-size.txt and the per-controller registry.

#include "temporary_profile.h"

#include "editor/ui_size_file.h"
#include "editor/ui_size_registry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

using namespace VarnossQZ;

namespace {

// Where the plug-in keeps its files inside a profile.
std::filesystem::path dataFolder(const qzhost::TemporaryProfile& profile)
{
    // RoundTripsThroughTheProfileFolder holds this path against uiSizeFilePath(), so the two must
    // change together.
    return profile.folder() / "Documents" / "VarnossQZ";
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

void expectState(const UiSizeState& got, const UiSizeState& want, const std::string& what)
{
    EXPECT_EQ(got.mode, want.mode) << what;
    // The scale is compared exactly, with no tolerance: a value that differs only in its last bit
    // fails.
    EXPECT_EQ(got.scale, want.scale) << what;
    EXPECT_EQ(got.width, want.width) << what;
    EXPECT_EQ(got.height, want.height) << what;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    // Most tests write before the plug-in has made its folder, so the parents are created here.
    // Binary mode keeps CR LF and control bytes as the test spells them.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string readFile(const std::filesystem::path& path)
{
    // Binary mode shows the line end as it lies on disk. A missing file reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A stand-in for a controller: only its address is used.
struct FakeOwner {
    char byte = 0;
    // The key is the address of the byte, so it holds only while this object stays where it is,
    // and a copy has a different key. Two owners alive at once can't collide.
    UiSizeOwner key() const { return reinterpret_cast<UiSizeOwner>(&byte); }
};

} // namespace

// ---- sanitizers -----------------------------------------------------------------------------

TEST(UiSizeSanitizers, ScalesInWholePercentWithinTheirMode)
{
    struct Case { double in, autoScale, fixedScale; };
    // Values that are not finite, zero or negative fall back to 1.0, whereas a positive value out
    // of range goes to the nearest bound: 0.5 becomes 0.75, and 5.0 becomes 4.0 in auto mode but
    // 2.0 in fixed mode. 1.005 has no exact binary form, so its row asks roundScale which way it
    // rounds.
    const Case cases[] = {
        {kNaN, 1.0, 1.0},   {kInf, 1.0, 1.0},  {-kInf, 1.0, 1.0}, {0.0, 1.0, 1.0},
        {-1.0, 1.0, 1.0},   {0.5, 0.75, 0.75}, {5.0, 4.0, 2.0},   {1.234, 1.23, 1.23},
        {2.5, 2.5, 2.0},    {1.005, roundScale(1.005), roundScale(1.005)},
        {1.15, 115 * 0.01, 115 * 0.01},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sanitizeAutoScale(c.in), c.autoScale) << c.in;
        EXPECT_EQ(sanitizeFixedScale(c.in), c.fixedScale) << c.in;
    }
    // The product with 0.01 is the value the page sees, not a quotient.
    EXPECT_EQ(roundScale(1.15), 1.1500000000000001);
}

TEST(UiSizeSanitizers, RecordModeScaleAndLengths)
{
    struct Case { UiSizeState in, out; };
    // The mode has to be settled before the scale, since it selects the upper bound. Mode 7 turns
    // into 0 (auto) and keeps 3.0, while mode 1 (fixed) lowers the same 3.0 to 2.0. Widths are
    // held to 960 to 3840 and heights to 580 to 2400.
    const Case cases[] = {
        {{7, 3.0, 500, 5000}, {0, 3.0, 960, 2400}},
        {{1, 3.0, 1040, 640}, {1, 2.0, 1040, 640}},
        {{-1, kNaN, 4000, 100}, {0, 1.0, 3840, 580}},
        {{0, 0.1, 1200, 700}, {0, 0.75, 1200, 700}},
    };
    for (const Case& c : cases)
        expectState(sanitizeUiSize(c.in), c.out, std::to_string(c.in.mode));
}

// ---- ui-size.txt ----------------------------------------------------------------------------

TEST(UiSizeFile, ReadsTheFirstLineOrNothing)
{
    // This only fills the state column of refused rows; the loop compares those with the preset of
    // out instead.
    const UiSizeState d;
    // The line is a std::string with an explicit length in two rows, because a NUL inside would
    // end a plain C string early. Their literals, and the one with the byte order mark, are split
    // where the next character could be read as part of the escape: \0 followed by 25 would be
    // taken as an octal number.
    struct Case { std::string line; bool ok; UiSizeState state; };
    // A line needs the mode in lower case and three whole numbers, separated by spaces, tabs or
    // CR; further words are ignored. Refusing and clamping are different steps: a length of 0 or
    // 100001 refuses the line, while 100000 is read and then clamped to 2400. The percentage is
    // clamped by mode, so "fixed 250" gives 2.0 and "auto 400" gives 4.0.
    const Case cases[] = {
        {"fixed 125 1200 700", true, {1, 1.25, 1200, 700}},
        {"fixed 250 1040 640", true, {1, 2.0, 1040, 640}},
        {"auto 400 1040 640", true, {0, 4.0, 1040, 640}},
        {"auto 50 1040 640", true, {0, 0.75, 1040, 640}},
        {"auto 100 5000 100", true, {0, 1.0, 3840, 580}},
        {"auto +100 1040 640", true, {0, 1.0, 1040, 640}},
        {"fixed 125 1200 700 more", true, {1, 1.25, 1200, 700}},
        {" \tfixed  125\t\t1200   700 \r", true, {1, 1.25, 1200, 700}},
        {"AUTO 100 1040 640", false, d},
        {"auto 100 1040", false, d},
        {"auto 100.5 1040 640", false, d},
        {"auto 100 0 640", false, d},
        {"auto 100 100001 640", false, d},
        {"auto 100 1040 100000", true, {0, 1.0, 1040, 2400}},
        {"auto -100 1040 640", false, d},
        {"auto 100 1040 640x", false, d},
        {"auto 100 1040\v640", false, d},
        {std::string("auto 100 1040 640\0x", 19), false, d},
        {std::string("fixed 1\0" "25 1200 700", 19), false, d},
        {"auto 99999999999999999999 1040 640", false, d},
        {"", false, d},
        {"\xEF\xBB\xBF" "auto 100 1040 640", false, d},
    };
    for (const Case& c : cases) {
        // The preset matches no row's result, so a parser that fills some fields and then fails is
        // caught: a refused line must leave out untouched.
        UiSizeState out{1, 1.5, 1111, 777};
        EXPECT_EQ(parseUiSizeLine(c.line, out), c.ok) << c.line;
        expectState(out, c.ok ? c.state : UiSizeState{1, 1.5, 1111, 777}, c.line);
    }
}

TEST(UiSizeFile, WritesOneSanitizedLine)
{
    struct Case { UiSizeState state; std::string line; };
    // The state is sanitized before it is written: mode 5 comes out as auto, and fixed 3.0 as 200.
    // The percentage must be rounded and not cut off, since 1.15 * 100 lies just under 115 in
    // binary and would give 114.
    const Case cases[] = {
        {{}, "auto 100 1040 640\n"},
        {{1, 1.15, 1200, 700}, "fixed 115 1200 700\n"},
        {{5, 1.5, 1200, 700}, "auto 150 1200 700\n"},
        {{0, 1.0, 100, 9000}, "auto 100 960 2400\n"},
        {{1, 3.0, 1040, 640}, "fixed 200 1040 640\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatUiSizeLine(c.state), c.line);
}

TEST(UiSizeFile, RoundTripsThroughTheProfileFolder)
{
    qzhost::TemporaryProfile profile{qzhost::ProfileContent::Empty};
    const std::filesystem::path file = dataFolder(profile) / "ui-size.txt";
    // Comparing paths instead of strings keeps the kind of separator out of the result.
    EXPECT_EQ(std::filesystem::path(uiSizeFilePath()), file);

    // No file yet: the defaults, and nothing is created by reading.
    expectState(loadUiSizeFile(), UiSizeState{}, "no file");
    EXPECT_FALSE(std::filesystem::exists(dataFolder(profile)));

    saveUiSizeFile({1, 1.25, 1200, 700}); // creates the folder
    expectState(loadUiSizeFile(), {1, 1.25, 1200, 700}, "saved");
    saveUiSizeFile({0, 1.5, 1300, 800}); // replaces the whole file
    expectState(loadUiSizeFile(), {0, 1.5, 1300, 800}, "replaced");

    // Only the target is left in the folder: the temporary file was renamed over it.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dataFolder(profile))) {
        ++entries;
        EXPECT_EQ(entry.path().filename(), "ui-size.txt");
    }
    EXPECT_EQ(entries, 1);
    const std::string bytes = readFile(file);
    // Either line end is accepted, because readFile does not translate it and the platform may
    // write CR LF.
    EXPECT_TRUE(bytes == "auto 150 1300 800\n" || bytes == "auto 150 1300 800\r\n") << bytes;
}

TEST(UiSizeFile, DamagedFilesGiveTheDefaults)
{
    qzhost::TemporaryProfile profile;
    const std::filesystem::path file = dataFolder(profile) / "ui-size.txt";
    // In order: an empty file, a good line that comes second after a blank one, a word with
    // control bytes, and a height with the letter O in place of the zeros. Each must give the
    // complete defaults and no partly read state.
    const std::string contents[] = {"", "\nfixed 125 1200 700\n", "garbage\x01\x02", "fixed 125 1200 7OO\n"};
    for (const std::string& bytes : contents) {
        writeFile(file, bytes);
        expectState(loadUiSizeFile(), UiSizeState{}, bytes);
    }
    // Later lines are never read; a CR LF line end is a separator.
    writeFile(file, "fixed 125 1200 700\r\nauto 400 2000 2000\r\n");
    expectState(loadUiSizeFile(), {1, 1.25, 1200, 700}, "crlf");
}

TEST(UiSizeFile, WriteThatCannotBeRenamedLeavesNothingBehind)
{
    qzhost::TemporaryProfile profile{qzhost::ProfileContent::Empty};
    // A folder in the file's place cannot be replaced by the new file.
    const std::filesystem::path file = dataFolder(profile) / "ui-size.txt";
    // The inner folder makes the target non-empty and serves as the witness below that the failed
    // save removed nothing.
    std::filesystem::create_directories(file / "blocked");
    // The failure shows only in the folder's contents: the save must neither throw nor leave a
    // second entry.
    saveUiSizeFile({0, 1.0, 1040, 640});
    EXPECT_TRUE(std::filesystem::is_directory(file / "blocked"));
    // The temporary file does not stay behind.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dataFolder(profile))) {
        ++entries;
        EXPECT_EQ(entry.path().filename(), "ui-size.txt");
    }
    EXPECT_EQ(entries, 1);
    expectState(loadUiSizeFile(), UiSizeState{}, "a folder is no file");
}

TEST(UiSizeFile, NoProfileMeansNoFile)
{
    qzhost::TemporaryProfile profile;
    // Both variables are emptied so that the test works whichever one the platform uses for the
    // home folder. Saving and loading must then still return normally, with the defaults as the
    // answer.
    qzhost::writeEnvironment("HOME", std::string());
    qzhost::writeEnvironment("USERPROFILE", std::string());
    EXPECT_EQ(uiSizeFilePath(), "");
    saveUiSizeFile({1, 1.25, 1200, 700});
    expectState(loadUiSizeFile(), UiSizeState{}, "no profile");
}

// ---- registry -------------------------------------------------------------------------------

TEST(UiSizeRegistry, EntryLivesFromRegisterToUnregister)
{
    qzhost::TemporaryProfile profile;
    // These values differ from the defaults, so each check below can tell whether the file, the
    // entry or the defaults answered.
    saveUiSizeFile({1, 1.25, 1200, 700});
    FakeOwner owner;

    // Before registering, nothing is stored and the file answers.
    setUiSizeState(owner.key(), {0, 2.0, 2000, 1000});
    expectState(getUiSizeState(owner.key()), {1, 1.25, 1200, 700}, "unregistered");

    // Registering copies the file's state into a new entry, and from here on the entry answers.
    registerUiSize(owner.key());
    expectState(getUiSizeState(owner.key()), {1, 1.25, 1200, 700}, "from the file");
    // Storing sanitizes as well: mode 3 becomes auto, so 9.0 is lowered to the auto limit of 4.0,
    // and 100 by 100 is raised to the minimum size.
    setUiSizeState(owner.key(), {3, 9.0, 100, 100});
    expectState(getUiSizeState(owner.key()), {0, 4.0, 960, 580}, "sanitized");

    // A second register keeps the entry; the file no longer matters for it.
    saveUiSizeFile({0, 1.0, 1040, 640});
    registerUiSize(owner.key());
    expectState(getUiSizeState(owner.key()), {0, 4.0, 960, 580}, "kept");

    unregisterUiSize(owner.key());
    // The file now holds the state saved just above, which equals the defaults; the entry's 4.0
    // must be gone.
    expectState(getUiSizeState(owner.key()), UiSizeState{}, "back to the file");
    // Unregistering an owner with no entry must do nothing.
    unregisterUiSize(owner.key());
}

TEST(UiSizeRegistry, ViewBelongsToItsOwnerUntilDetached)
{
    qzhost::TemporaryProfile profile;
    FakeOwner a, b;
    // Distinct addresses stand for two views; the registry never uses them.
    FakeOwner storageA, storageB;
    auto* viewA = reinterpret_cast<QzEditorView*>(&storageA.byte);
    auto* viewB = reinterpret_cast<QzEditorView*>(&storageB.byte);

    // Views hang on registry entries, so the owner has to be registered first; an earlier attach
    // is dropped and not kept for later.
    attachEditorView(a.key(), viewA); // no entry: nothing
    EXPECT_EQ(findEditorView(a.key()), nullptr);

    registerUiSize(a.key());
    registerUiSize(b.key());
    attachEditorView(a.key(), viewA);
    EXPECT_EQ(findEditorView(a.key()), viewA);
    EXPECT_EQ(findEditorView(b.key()), nullptr);

    registerUiSize(a.key()); // keeps the view
    setUiSizeState(a.key(), {1, 1.5, 1200, 700}); // keeps the view
    EXPECT_EQ(findEditorView(a.key()), viewA);

    // Detaching names the view, so an old view that closes late can't take away the one that
    // replaced it.
    detachEditorView(a.key(), viewB); // another view: stays
    EXPECT_EQ(findEditorView(a.key()), viewA);
    detachEditorView(a.key(), viewA);
    EXPECT_EQ(findEditorView(a.key()), nullptr);

    attachEditorView(a.key(), viewB);
    // Removing the entry drops its view too, with no detach before it.
    unregisterUiSize(a.key());
    EXPECT_EQ(findEditorView(a.key()), nullptr);
    // Entries outlive the test unless removed, and a later owner could get the same stack address
    // and find this one.
    unregisterUiSize(b.key());
}
