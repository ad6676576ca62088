/*
 * Follows a reply from status and raw body to a usable result. The status decides whether the body
 * is read at all, then the body has to be one JSON object with a valid version. Once that holds,
 * link and notes are judged separately, and a bad one becomes empty without spoiling the reply.
 */
#include "update/version_reply.h"

#include <gtest/gtest.h>

using namespace VarnossQZ;

TEST(VersionReply, OnlyAnObjectWithAValidVersionCounts)
{
    // Parsing is strict: a comment, or anything but white space after the object, refuses the
    // reply. So does a broken UTF-8 byte in the notes, although notes of the wrong type are merely
    // dropped, because here the text as a whole fails to parse.
    const struct {
        const char* name;
        std::string body;
        bool ok;
        const char* version;
    } cases[] = {
        {"plain", R"({"version":"1.2.0"})", true, "1.2.0"},
        {"trimmed, v kept", R"( {"version":"  v2.0 ", "other": [1]} )", true, "v2.0"},
        {"array", R"([{"version":"1.2"}])", false, ""},
        {"number version", R"({"version":1.2})", false, ""},
        {"invalid version", R"({"version":"1.2.3.4.5"})", false, ""},
        {"text after the object", R"({"version":"1.2"} x)", false, ""},
        {"two objects", R"({"version":"1.2"}{})", false, ""},
        {"comment", "{\"version\":\"1.2\" /* c */}", false, ""},
        {"not JSON", "<html>", false, ""},
        {"empty", "", false, ""},
        {"invalid UTF-8", "{\"version\":\"1.2\",\"notes\":\"\xff\"}", false, ""},
    };
    for (const auto& c : cases) {
        const UpdateCheckResult r = parseVersionReply(c.body);
        EXPECT_EQ(r.ok, c.ok) << c.name;
        EXPECT_EQ(r.version, c.version) << c.name;
        if (!c.ok) {
            EXPECT_EQ(r.url, "") << c.name;
            EXPECT_EQ(r.notes, "") << c.name;
        }
    }
}

TEST(VersionReply, BadMembersAreDroppedWhileTheVersionStands)
{
    UpdateCheckResult r = parseVersionReply(R"({"version":"1.2","url":"ftp://x/y","notes":7})");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.url, "");
    EXPECT_EQ(r.notes, "");
    // The link is trimmed before it is judged, since a space left in it would make it invalid. In
    // the notes, the line break and the tab together become one space.
    r = parseVersionReply(R"({"version":"1.2","url":" https://example.com/d ","notes":"a\n\tb"})");
    EXPECT_EQ(r.url, "https://example.com/d");
    EXPECT_EQ(r.notes, "a b");
}

TEST(VersionReply, OnlyTwoHundredsAreRead)
{
    const std::string body = R"({"version":"9.0"})";
    EXPECT_TRUE(resultFromReply(200, body).ok);
    EXPECT_TRUE(resultFromReply(299, body).ok);
    // Status 0 is what httpGet gives for any failure, so a failed request ends here as a result
    // that is not ok.
    for (const int32_t status : {0, 199, 300, 404, 500})
        EXPECT_FALSE(resultFromReply(status, body).ok) << status;
}

TEST(DownloadUrl, Validation)
{
    const struct {
        std::string url;
        bool valid;
    } cases[] = {
        {"https://a", true},
        {"http://a", true},
        {"HTTPS://A", true},
        {"HtTp://x.example/download?v=1&x=%20", true},
        {"https://example.com/caf\xc3\xa9", true},
        {"https://", false},
        {"http://", false},
        {"ftp://example.com", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"https://example.com/a b", false},
        {"https://example.com/\x7f", false},
        {"https://example.com/\t", false},
        {std::string("https://a\0b", 11), false},
        {"https://example.com/\"onclick", false},
        {"https://example.com/'x", false},
        {"https://example.com/<x>", false},
        {"https://example.com\\..\\x", false},
        {"", false},
        {"https://" + std::string(2040, 'a'), true},
        {"https://" + std::string(2041, 'a'), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidDownloadUrl(c.url), c.valid) << c.url.substr(0, 40);
}

TEST(ReleaseNotes, SeparatorsCollapseAndTheCutKeepsWholeCharacters)
{
    // Control characters separate like white space: space, 0x7f and space between c and d make one
    // run and give one space, and the 0x01 at the end disappears.
    EXPECT_EQ(sanitizeNotes("  a\t\tb\r\n\nc \x7f d\x01"), "a b c d");
    EXPECT_EQ(sanitizeNotes("<b>bold</b> & caf\xc3\xa9"), "<b>bold</b> & caf\xc3\xa9"); // text, shown as text
    // The limit is 500 bytes, so text with multi-byte characters is cut after fewer characters.
    EXPECT_EQ(sanitizeNotes(std::string(501, 'a')), std::string(500, 'a'));
    // A two-byte character on bytes 499 and 500 is dropped whole.
    EXPECT_EQ(sanitizeNotes(std::string(499, 'a') + "\xc3\xa9" + "zz"), std::string(499, 'a'));
    // A cut right after a space leaves none at the end.
    EXPECT_EQ(sanitizeNotes(std::string(499, 'a') + " bcd"), std::string(499, 'a'));
    // The character starts right behind the limit, so the 500 bytes before it remain whole.
    EXPECT_EQ(sanitizeNotes(std::string(500, 'a') + "\xc3\xa9"), std::string(500, 'a'));
}
