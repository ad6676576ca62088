// Page addresses as the Linux browser checks them, the browser data folder's name and the
// splitting of the DevTools stream.

#include "editor/webview/devtools_message_buffer.h"
#include "editor/webview/page_address.h"

#include <gtest/gtest.h>

namespace {

using namespace webhost;

TEST(PageAddress, RootIsTheFolderOfThePage)
{
    const std::pair<const char*, const char*> cases[] = {
        {"file:///opt/VarnossQZ.vst3/Contents/Resources/index.html", "file:///opt/VarnossQZ.vst3/Contents/Resources/"},
        {"file:///a/b/index.html?x=/y#/z", "file:///a/b/"},
        {"http://127.0.0.1:8080/ui/index.html", "http://127.0.0.1:8080/ui/"},
        {"http://127.0.0.1:8080", ""},
        {"/opt/page/index.html", ""},
        {"", ""},
    };
    for (const auto& [url, root] : cases)
        EXPECT_EQ(pageRootOf(url), root) << url;
}

TEST(PageAddress, OnlyAddressesBelowTheRootAreWithin)
{
    const std::string root = "file:///a/Resources/";
    EXPECT_TRUE(isWithinRoot("file:///a/Resources/index.html", root));
    EXPECT_TRUE(isWithinRoot("file:///a/Resources/img/knob.png", root));
    EXPECT_FALSE(isWithinRoot("file:///a/ResourcesX/index.html", root));
    EXPECT_FALSE(isWithinRoot("file:///a/", root));
    EXPECT_FALSE(isWithinRoot("https://example.com/a/Resources/", root));
    // An empty root, as pageRootOf returns for unusable addresses, contains nothing rather than
    // everything.
    EXPECT_FALSE(isWithinRoot("file:///a/Resources/index.html", ""));
}

TEST(PageAddress, OriginOfARoot)
{
    EXPECT_EQ(originOf("file:///a/Resources/"), "file://");
    EXPECT_EQ(originOf("http://127.0.0.1:8080/ui/"), "http://127.0.0.1:8080");
    EXPECT_EQ(originOf("about:blank"), "");
    EXPECT_EQ(originOf(""), "");
}

TEST(PageAddress, PathsBecomeFileUrlsAndUrlsStay)
{
    // Only plain paths are escaped, here the space to %20.
    EXPECT_EQ(pageUrlFrom("/opt/My Plug/Resources/index.html"), "file:///opt/My%20Plug/Resources/index.html");
    EXPECT_EQ(pageUrlFrom("file:///opt/index.html"), "file:///opt/index.html");
    EXPECT_EQ(pageUrlFrom("http://127.0.0.1:9/x.html"), "http://127.0.0.1:9/x.html");
}

TEST(BrowserDataFolder, NamedByTheModulePathsHash)
{
    EXPECT_EQ(moduleFolderHash("abc"), 0xcec64e155111225dull);
    EXPECT_EQ(moduleFolderHash(""), 0xcbf29ce484222325ull);
    // The hash from above as 16 hex digits, in a subfolder of "webhost".
    EXPECT_EQ(browserDataFolderName("abc"), "webhost/cec64e155111225d");
    // Non-ASCII paths hash their UTF-16 code units, not their UTF-8 bytes.
    EXPECT_NE(moduleFolderHash("\xc3\xa9"), moduleFolderHash("\xe9"));
}

TEST(DevToolsStream, MessagesAreSplitAtTheirNulWhereverReadsEnd)
{
    // The NULs are added as characters, since a literal would end at the first one. Two in a row
    // make an empty message, and the tail has no NUL yet.
    const std::string stream = std::string("{\"id\":1}") + '\0' + "{\"id\":2,\"x\":\"\xc3\xa9\"}" + '\0' + '\0' + "{\"id\"";
    // Chunk size 1 even splits the two bytes of the é; the largest size delivers the whole stream
    // in one append.
    for (std::size_t chunk = 1; chunk <= stream.size(); ++chunk) {
        DevToolsMessageBuffer buffer;
        std::vector<std::string> messages;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            buffer.append(stream.data() + at, std::min(chunk, stream.size() - at));
            // One append can complete several messages, so the buffer is drained each time. The
            // empty message is still a value and does not end the loop.
            while (auto message = buffer.next())
                messages.push_back(*message);
        }
        // The unfinished tail must not appear among the messages.
        EXPECT_EQ(messages, (std::vector<std::string>{"{\"id\":1}", "{\"id\":2,\"x\":\"\xc3\xa9\"}", ""})) << chunk;
    }
}

} // namespace
