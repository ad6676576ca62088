// Which addresses count as the host's page: the bridge answers, grants and navigates only these.
#include "editor/webview/page_address_win32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs tables of address and page pairs through isSamePage and isOriginOfPage and compares each
// answer with the expected one. Both tests share this row type and loop, so a new case is just a
// new row. The first table asks about whole documents, the second mostly about bare origins, with
// the page given as a file URL, a Windows path or a web address. Rows share no state, so their
// order is free.
struct Case {
    std::wstring address;
    std::wstring page;
    bool same;
};

// A file page is matched as a document: letter case, %20 against a space, a doubled slash, a query
// and a fragment make no difference. A web page is matched by scheme, host and port, so port 5173
// with another path passes and port 5174 fails.
TEST(PageAddress, SameDocumentOrSameOrigin)
{
    const std::wstring page = L"file:///C:/Program%20Files/Common%20Files/VST3/VarnossQZ.vst3/Contents/Resources/index.html";
    // The row with Resources/../Resources leads to the page's own file and is still expected to be
    // refused, so resolving dot segments before comparing would break it. An empty string on
    // either side is a mismatch.
    const std::vector<Case> cases = {
        {page, page, true},
        {page + L"#presets", page, true},
        {page + L"?x=1", page, true},
        {L"file:///c:/program files/common files/vst3/varnossqz.vst3/contents/resources/index.html", page, true},
        {L"file:///C:/Program%20Files/Common%20Files/VST3/VarnossQZ.vst3/Contents/Resources//index.html", page, true},
        // The page as a plain path, as the view may hand it over.
        {page, L"C:\\Program Files\\Common Files\\VST3\\VarnossQZ.vst3\\Contents\\Resources\\/index.html", true},
        {L"file:///C:/Program%20Files/Common%20Files/VST3/VarnossQZ.vst3/Contents/Resources/other.html", page, false},
        {L"file:///C:/Users/me/Desktop/dropped.html", page, false},
        {L"file:///C:/Program%20Files/Common%20Files/VST3/VarnossQZ.vst3/Contents/Resources/../Resources/index.html", page, false},
        {L"https://example.com/index.html", page, false},
        {L"about:blank", page, false},
        {L"", page, false},
        {page, L"", false},
        // Non-ASCII folders arrive percent-encoded in UTF-8.
        {L"file:///D:/Pl%C3%BCgins/Resources/index.html", L"D:\\Pl\u00fcgins\\Resources\\index.html", true},
        {L"file://server/share/Resources/index.html", L"\\\\server\\share\\Resources\\index.html", true},
        {L"file://other/share/Resources/index.html", L"\\\\server\\share\\Resources\\index.html", false},
        // Other schemes compare by origin.
        {L"http://localhost:5173/app/main.html", L"http://localhost:5173/", true},
        {L"http://localhost:5174/", L"http://localhost:5173/", false},
        {L"https://localhost:5173/", L"http://localhost:5173/", false},
        {L"file:///C:/x/index.html", L"http://localhost:5173/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(webhost::isSamePage(c.address, c.page), c.same)
            << std::string(c.address.begin(), c.address.end()) << " vs " << std::string(c.page.begin(), c.page.end());
}

// Permission requests name the page by its origin only.
TEST(PageAddress, TheBareOriginOfThePage)
{
    const std::wstring page = L"file:///C:/Program%20Files/Common%20Files/VST3/VarnossQZ.vst3/Contents/Resources/index.html";
    const std::vector<Case> cases = {
        {L"file:///", page, true},
        {L"file://", page, true},
        {L"FILE://localhost/", page, true},
        {L"file:///", L"C:\\Plugins\\VarnossQZ.vst3\\Contents\\Resources\\index.html", true},
        {L"file://server/", L"\\\\Server\\share\\Resources\\index.html", true},
        {L"file:///", L"\\\\server\\share\\Resources\\index.html", false},
        {L"file://server/", page, false},
        {L"http://localhost:5173/", L"http://localhost:5173/app/index.html", true},
        {L"http://localhost:5173", L"http://localhost:5173/app/index.html", true},
        // A document is no origin: it is the page or it is not.
        {L"file:///C:/Users/me/other.html", page, false},
        {L"file:///?x", page, false},
        {L"https://example.com/", page, false},
        {L"http://localhost:5174/", L"http://localhost:5173/", false},
        {L"about:blank", page, false},
        {L"", page, false},
        {L"file:///", L"", false},
    };
    // EXPECT lets the remaining rows run after a mismatch; the message names the failing pair.
    for (const auto& c : cases)
        EXPECT_EQ(webhost::isOriginOfPage(c.address, c.page), c.same)
            << std::string(c.address.begin(), c.address.end()) << " vs " << std::string(c.page.begin(), c.page.end());
}

} // namespace
