#include "tests/presets/store_fixture.h"

#include <gtest/gtest.h>

namespace qztest {
namespace {

using json = webhost::json;
using ListingText = StoreTest;

// File and folder names are bytes here; those that are no UTF-8 text cannot reach the page.
TEST_F(ListingText, NamesThatAreNotUtf8AreLeftOut)
{
    list();
    writePreset("Caf\xc3\xa9", "100=0.5\n");
    writePreset("Bad\xff", "100=0.5\n");
    writePreset("Bad\xe9/x", "100=0.5\n");
    writePreset("Good/Bad\xc0\xaf", "100=0.5\n");
    writePreset("Good/ok", "100=0.5\n");
    const json listing = list();
    ASSERT_EQ(listing.size(), 4u);
    EXPECT_EQ(listing[0], json({{"category", "Custom"}, {"presets", {"Caf\xc3\xa9"}}}));
    EXPECT_EQ(listing[3], json({{"category", "Good"}, {"presets", {"ok"}}}));
    EXPECT_TRUE(load("Caf\xc3\xa9"));
}

} // namespace
} // namespace qztest
