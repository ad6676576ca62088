/*
 * Pins the text formats of the settings and cache files and the routines that read and write files
 * whole. The formats differ in strictness: a bad settings line is ignored and the rest still
 * counts, while a cache text yields a complete entry or is refused as a whole. The format tests
 * work on strings alone. The fixture's tests use the disk, each in a folder named after the test,
 * so they do not meet each other's files.
 */
#include "tests/support/test_profile.h"
#include "update/update_files.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace VarnossQZ;

namespace {

std::string pathIn(const std::string& folder, const std::string& name)
{
    return folder + qztest::nativeSeparator() + name;
}

// A folder of its own below the test profile for each test.
class UpdateFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the path is put together here; the folder comes into being with the first
        // writeWholeFile below it.
        folder = pathIn(qztest::testProfileFolder(),
                        std::string("files-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    std::string folder;
};

} // namespace

TEST(SettingsFile, DefaultsAreWrittenAsFourLines)
{
    EXPECT_EQ(formatSettingsFile({}), "varnossqz-update-settings 1\ncheck=1\nskip=\nremind_until=0\n");
    UpdateSettings s;
    s.checkEnabled = false;
    // The writer tidies what it gets: the spaces around the version go, the v stays.
    s.skippedVersion = " v1.2 ";
    s.remindUntil = 1700000000;
    EXPECT_EQ(formatSettingsFile(s), "varnossqz-update-settings 1\ncheck=0\nskip=v1.2\nremind_until=1700000000\n");
    // Values that are not valid are written as the defaults, so the trailing dot gives an empty
    // skip and -5 gives 0.
    s.skippedVersion = "1.2.";
    s.remindUntil = -5;
    EXPECT_EQ(formatSettingsFile(s), "varnossqz-update-settings 1\ncheck=0\nskip=\nremind_until=0\n");
}

TEST(SettingsFile, ReaderIsForgiving)
{
    // Every case starts from the defaults, checking on, no skip and no reminder, so an ignored
    // line leaves a default or the value of an earlier line. With skip=1.2 followed by
    // skip=1.2.3.4.5, the second has five parts and 1.2 stands. The nineteen-digit time is one
    // digit longer than parseInt64 accepts. No header is required, and keys match only in lower
    // case.
    const struct {
        const char* name;
        const char* text;
        bool check;
        const char* skip;
        int64_t remind;
    } cases[] = {
        {"empty", "", true, "", 0},
        {"spaces around key and value", "x\n  check  =  0  \n", false, "", 0},
        {"yes ignored", "check=yes\n", true, "", 0},
        {"00 ignored", "check=00\n", true, "", 0},
        {"later line wins", "check=0\ncheck=1\n", true, "", 0},
        {"skip keeps v", "skip=v1.2\n", true, "v1.2", 0},
        {"skip five parts ignored", "skip=1.2\nskip=1.2.3.4.5\n", true, "1.2", 0},
        {"empty skip keeps earlier", "skip=1.3\nskip=\n", true, "1.3", 0},
        {"remind zero", "remind_until=0\n", true, "", 0},
        {"remind negative", "remind_until=-5\n", true, "", 0},
        {"remind nineteen digits", "remind_until=1000000000000000000\n", true, "", 0},
        {"remind plus", "remind_until=+42\n", true, "", 42},
        {"no header, CR LF", "check=0\r\nskip=2.0\r\nremind_until=99\r\n", false, "2.0", 99},
        {"case of keys", "CHECK=0\nSkip=1.0\n", true, "", 0},
        {"no equals and garbage", "check\n\x01\xff=\n=0\n", true, "", 0},
    };
    for (const auto& c : cases) {
        const UpdateSettings s = parseSettingsFile(c.text);
        EXPECT_EQ(s.checkEnabled, c.check) << c.name;
        EXPECT_EQ(s.skippedVersion, c.skip) << c.name;
        EXPECT_EQ(s.remindUntil, c.remind) << c.name;
    }
}

TEST(SettingsFile, RoundTrip)
{
    // Each value differs from its default, so a field lost on the way would show. The time is also
    // too large for 32 bits.
    UpdateSettings s;
    s.checkEnabled = false;
    s.skippedVersion = "V3.0.1";
    s.remindUntil = 1234567890123;
    const UpdateSettings back = parseSettingsFile(formatSettingsFile(s));
    EXPECT_EQ(back.checkEnabled, s.checkEnabled);
    EXPECT_EQ(back.skippedVersion, s.skippedVersion);
    EXPECT_EQ(back.remindUntil, s.remindUntil);
}

TEST(CacheFile, WriterPutsTheBodyOnOneLine)
{
    UpdateCacheEntry e;
    e.fetched = 1700000000;
    e.status = 200;
    // The carriage return and the line feed each become a space, so the pair gives two and the
    // last line feed one. A line break left in the body would end its line early, and the reader
    // would lose the rest.
    e.body = "{\"a\":\r\n1}\n";
    EXPECT_EQ(formatCacheFile(e), "varnossqz-update-cache 1\nfetched=1700000000\nstatus=200\nbody={\"a\":  1} \n");
}

TEST(CacheFile, ReaderAcceptsOnlyCompleteCacheableEntries)
{
    // The header, a fetch time above zero and a cacheable status are all required, but a missing
    // body reads as empty. In the last case status=abc is passed over and 404 replaces the earlier
    // 200. The body is everything after the first equals sign, so " x = y" keeps its leading space
    // and its second sign.
    const struct {
        const char* name;
        const char* text;
        bool valid;
        int32_t status;
        const char* body;
    } cases[] = {
        {"plain", "varnossqz-update-cache 1\nfetched=5\nstatus=200\nbody={}\n", true, 200, "{}"},
        {"header with spaces", "  varnossqz-update-cache 1 \t\nfetched=5\nstatus=204\n", true, 204, ""},
        {"other header version", "varnossqz-update-cache 2\nfetched=5\nstatus=200\n", false, 0, ""},
        {"404 without body", "varnossqz-update-cache 1\nfetched=5\nstatus=404\n", true, 404, ""},
        {"body keeps a leading space", "varnossqz-update-cache 1\nfetched=5\nstatus=200\nbody= x = y\n", true, 200,
         " x = y"},
        {"301", "varnossqz-update-cache 1\nfetched=5\nstatus=301\n", false, 0, ""},
        {"99", "varnossqz-update-cache 1\nfetched=5\nstatus=99\n", false, 0, ""},
        {"600", "varnossqz-update-cache 1\nfetched=5\nstatus=600\n", false, 0, ""},
        {"500", "varnossqz-update-cache 1\nfetched=5\nstatus=500\n", false, 0, ""},
        {"fetched 0", "varnossqz-update-cache 1\nfetched=0\nstatus=200\n", false, 0, ""},
        {"no fetched", "varnossqz-update-cache 1\nstatus=200\n", false, 0, ""},
        {"no status", "varnossqz-update-cache 1\nfetched=5\n", false, 0, ""},
        {"header only", "varnossqz-update-cache 1\n", false, 0, ""},
        {"empty", "", false, 0, ""},
        {"later valid line wins", "varnossqz-update-cache 1\nfetched=5\nstatus=200\nstatus=abc\nstatus=404\n", true,
         404, ""},
    };
    for (const auto& c : cases) {
        UpdateCacheEntry e;
        // No valid case expects these values, so a refused text that still changed the entry would
        // be noticed.
        e.fetched = -1;
        e.status = -1;
        e.body = "untouched";
        ASSERT_EQ(parseCacheFile(c.text, e), c.valid) << c.name;
        if (c.valid) {
            EXPECT_EQ(e.fetched, 5) << c.name;
            EXPECT_EQ(e.status, c.status) << c.name;
            EXPECT_EQ(e.body, c.body) << c.name;
        } else {
            EXPECT_EQ(e.fetched, -1) << c.name;
            EXPECT_EQ(e.body, "untouched") << c.name;
        }
    }
}

TEST(CacheFile, RoundTrip)
{
    UpdateCacheEntry e;
    e.fetched = 1767000000;
    e.status = 200;
    // Quotes and the two UTF-8 bytes of the accented letter come back unchanged. A body with line
    // breaks would not, since the writer replaces them.
    e.body = "{\"version\":\"1.2\",\"notes\":\"caf\xc3\xa9\"}";
    UpdateCacheEntry back;
    ASSERT_TRUE(parseCacheFile(formatCacheFile(e), back));
    EXPECT_EQ(back.fetched, e.fetched);
    EXPECT_EQ(back.status, e.status);
    EXPECT_EQ(back.body, e.body);
}

TEST_F(UpdateFilesTest, WriteCreatesTheFoldersAndReplacesTheFileWhole)
{
    // Neither the test's folder nor "a" exists yet, so the first write has to create both.
    const std::string path = pathIn(pathIn(folder, "a"), "b.txt");
    writeWholeFile(path, "first\r\n");
    // The line end comes back as the same two bytes, so neither side translates line ends.
    EXPECT_EQ(readWholeFile(path), "first\r\n");
    // This text is a byte shorter than the first, 6 against 7, so writing over the old content in
    // place would leave a tail.
    writeWholeFile(path, "second");
    EXPECT_EQ(readWholeFile(path), "second");
    // Nothing but the file itself is left beside it.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(pathIn(folder, "a"))) {
        EXPECT_EQ(entry.path().filename().string(), "b.txt");
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(UpdateFilesTest, AWriteThatCannotCompleteLeavesWhatWasThereAndNoTemporaryFile)
{
    const std::string kept = pathIn(folder, "kept.txt");
    writeWholeFile(kept, "kept");
    // A folder stands where the file should go: the replacing rename fails.
    const std::string blocked = pathIn(folder, "blocked.txt");
    // Creating the parents of inside.txt is what turns blocked.txt into a folder.
    writeWholeFile(pathIn(blocked, "inside.txt"), "inside");
    writeWholeFile(blocked, "lost");
    // The failed write reports nothing to the caller; that the folder and its content are still
    // there is the only sign of it.
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    EXPECT_EQ(readWholeFile(pathIn(blocked, "inside.txt")), "inside");
    EXPECT_EQ(readWholeFile(kept), "kept");
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++entries;
    }
    // The two are kept.txt and the folder blocked.txt; a third would be the temporary file of the
    // failed write.
    EXPECT_EQ(entries, 2);
}

TEST_F(UpdateFilesTest, ReadRefusesFilesOverTheLimit)
{
    const std::string path = pathIn(folder, "big.txt");
    // The limit itself is still allowed: a file of exactly kMaxUpdateFileBytes is read in full.
    writeWholeFile(path, std::string(kMaxUpdateFileBytes, 'x'));
    EXPECT_EQ(readWholeFile(path).size(), kMaxUpdateFileBytes);
    writeWholeFile(path, std::string(kMaxUpdateFileBytes + 1, 'x'));
    // One byte over gives an empty string, not a shortened text that a parser might take for
    // complete.
    EXPECT_EQ(readWholeFile(path), "");
    // To the caller, a missing file, an empty path and a file over the limit look the same as an
    // empty file.
    EXPECT_EQ(readWholeFile(pathIn(folder, "missing.txt")), "");
    EXPECT_EQ(readWholeFile(""), "");
    writeWholeFile("", "nothing"); // no path: nothing happens
}
