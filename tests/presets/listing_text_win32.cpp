#include "tests/presets/store_fixture.h"

#include "presets/preset_file.h"

#include <gtest/gtest.h>

namespace qztest {
namespace {

namespace fs = std::filesystem;
using json = webhost::json;
using ListingText = StoreTest;

// Names come back in the ANSI code page; one that has no exact form there, or whose narrow
// form is no UTF-8 text, cannot reach the page.
TEST_F(ListingText, NamesThatAreNotUtf8AreLeftOut)
{
    list();
    fs::create_directories(profile.presetsFolder / "Good");
    writeBytes(profile.presetsFolder / (std::wstring(L"Snow \u2603") + L".varnossqzpreset"), "100=0.5\n");
    writeBytes(profile.presetsFolder / (std::wstring(L"Caf\u00e9") + L".varnossqzpreset"), "100=0.5\n");
    writeBytes(profile.presetsFolder / "Good" / "ok.varnossqzpreset", "100=0.5\n");
    writeBytes(profile.presetsFolder / "plain.varnossqzpreset", "100=0.5\n");
    const json listing = list();
    ASSERT_EQ(listing.size(), 4u);
    EXPECT_EQ(listing[0], json({{"category", "Custom"}, {"presets", {"plain"}}}));
    EXPECT_EQ(listing[3], json({{"category", "Good"}, {"presets", {"ok"}}}));
}

} // namespace
} // namespace qztest
