// The update prompt on the shipped page, end to end: a fresh cached reply of a newer version in
// the profile shows the prompt without any request, its notes stay text, and "Skip this version"
// hides it and records the version in the profile's update settings.

#include "editor_page/product_page.h"

#include "update/update_checker.h"
#include "update/update_files.h"

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

namespace {

using qztest::json;
using namespace std::chrono_literals;

class UpdatePromptPage : public qztest::ProductPage {
protected:
    void SetUp() override
    {
        const std::filesystem::path folder = profile.path() / "Documents" / "VarnossQZ";
        config = {"varnossqz", VarnossQZ::kPluginVersion, (folder / "update-settings.txt").string(),
                  (folder / "update-cache.txt").string()};
        VarnossQZ::writeWholeFile(config.settingsPath, VarnossQZ::formatSettingsFile({true, "", 0}));
        // Fetched a minute ago: fresh, so the checker answers from it and sends nothing.
        const json reply = {{"version", "9.2.0"}, {"url", "https://example.invalid/download"},
                            {"notes", "Sharper attack <script>window.__notesRan = true</script><b>bold</b> & more"}};
        VarnossQZ::writeWholeFile(config.cachePath,
                                  VarnossQZ::formatCacheFile({static_cast<int64_t>(std::time(nullptr)) - 60, 200, reply.dump()}));
        checker = newChecker();
        checker->init(config);
        ASSERT_TRUE(checker->snapshot().checked) << "the cached reply did not answer; the checker would ask the server";
        ProductPage::SetUp();
    }

    void bindUpdate(webhost::Webview* view) override { VarnossQZ::bindUpdateFunctions(view, checker); }

    // Kept for the life of the process, as the process-wide checker is.
    static VarnossQZ::UpdateChecker* newChecker()
    {
        static std::vector<VarnossQZ::UpdateChecker*>* const all = new std::vector<VarnossQZ::UpdateChecker*>();
        all->push_back(new VarnossQZ::UpdateChecker());
        return all->back();
    }

    VarnossQZ::UpdateCheckConfig config;
    VarnossQZ::UpdateChecker* checker = nullptr;
};

TEST_F(UpdatePromptPage, ANewerCachedVersionShowsThePromptWithItsNotesAsText)
{
    ASSERT_TRUE(browser->waitFor("!document.getElementById('update-bar').hidden", 5s)) << "no prompt";
    EXPECT_EQ(eval("document.getElementById('update-version').textContent"), "9.2.0");
    EXPECT_EQ(eval("document.getElementById('update-notes').textContent"),
              "Sharper attack <script>window.__notesRan = true</script><b>bold</b> & more");
    EXPECT_EQ(eval("document.getElementById('update-notes').children.length"), 0) << "the notes made elements";
    EXPECT_EQ(eval("document.querySelectorAll('#update-bar script, #update-notes b').length"), 0);
    EXPECT_EQ(eval("window.__notesRan === undefined"), true);
    EXPECT_EQ(eval("(function () { var r = document.getElementById('update-notes').getBoundingClientRect();"
                   "return r.width > 20 && r.height > 5 && getComputedStyle(document.getElementById('update-notes')).visibility === 'visible'; })()"),
              true)
        << "the notes are not visible";
    EXPECT_EQ(eval("document.getElementById('update-download').disabled"), false);
    EXPECT_EQ(eval("window.__pageErrors"), json::array());
}

TEST_F(UpdatePromptPage, SkipThisVersionHidesThePromptAndRecordsTheVersion)
{
    ASSERT_TRUE(browser->waitFor("!document.getElementById('update-bar').hidden", 5s)) << "no prompt";
    click("#update-skip");
    EXPECT_TRUE(browser->waitFor("document.getElementById('update-bar').hidden", 3s)) << "the prompt stays";
    ASSERT_TRUE(qztest::pumpUntil([&] { return VarnossQZ::readWholeFile(config.settingsPath).find("skip=9.2.0\n") != std::string::npos; }, 5s))
        << VarnossQZ::readWholeFile(config.settingsPath);
    const VarnossQZ::UpdateSettings settings = VarnossQZ::parseSettingsFile(VarnossQZ::readWholeFile(config.settingsPath));
    EXPECT_EQ(settings.skippedVersion, "9.2.0");
    EXPECT_TRUE(settings.checkEnabled);
    EXPECT_FALSE(checker->snapshot().show);

    // A page opened afterwards does not show it again.
    ASSERT_TRUE(browser->open(qztest::bundledPage()));
    ASSERT_TRUE(browser->waitFor("document.body.classList.contains('ready')", 15s));
    qztest::pumpFor(500ms);
    EXPECT_EQ(eval("document.getElementById('update-bar').hidden"), true);
}

} // namespace
