// FUID words, bytes and text forms.

#include "sdk/vst3/fuid.h"
#include "sdk/vst3/icomponent.h"

#include <gtest/gtest.h>

using namespace Steinberg;

namespace {

// Checks that an FUID keeps its value on the way through its four 32-bit words, its byte form and
// its text forms, then covers validity, comparison, generation and printing. The id of IComponent
// is the known sample: its bytes depend on the platform, but its words and text do not.
TEST(Fuid, WordsRoundTripThroughPlatformBytes)
{
    FUID id(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
    EXPECT_TRUE(iidEqual(id, Vst::IComponent::iid));
    uint32 l1, l2, l3, l4;
    id.to4Int(l1, l2, l3, l4);
    EXPECT_EQ(l1, 0xE831FF31u);
    EXPECT_EQ(l2, 0xF2D54301u);
    EXPECT_EQ(l3, 0x928EBBEEu);
    EXPECT_EQ(l4, 0x25697802u);
    EXPECT_EQ(FUID::fromTUID(id.toTUID()), id);
}

TEST(Fuid, TextFormsAreTheSameOnEveryPlatform)
{
    FUID id(Vst::IComponent::iid);
    // Room for 32 hex digits and the terminator. The registry form adds two braces and four
    // dashes, hence 39 below.
    char8 text[33];
    id.toString(text);
    EXPECT_STREQ(text, "E831FF31F2D54301928EBBEE25697802");
    char8 registry[39];
    id.toRegistryString(registry);
    EXPECT_STREQ(registry, "{E831FF31-F2D5-4301-928E-BBEE25697802}");

    FUID parsed;
    ASSERT_TRUE(parsed.fromString(text));
    EXPECT_EQ(parsed, id);
    FUID parsedRegistry;
    ASSERT_TRUE(parsedRegistry.fromRegistryString(registry));
    EXPECT_EQ(parsedRegistry, id);
    ASSERT_TRUE(parsed.fromString("e831ff31f2d54301928ebbee25697802"));
    EXPECT_EQ(parsed, id);
}

TEST(Fuid, MalformedTextIsRefusedAndLeavesTheIdAlone)
{
    // In order: null, empty, one digit short, one digit too many, and the right length with a
    // letter that is not hex.
    const char8* bad[] = {nullptr, "", "E831FF31F2D54301928EBBEE2569780", "E831FF31F2D54301928EBBEE256978021",
                          "X831FF31F2D54301928EBBEE25697802"};
    for (const char8* text : bad) {
        // Starts from a non-zero id so that a partly written result would show.
        FUID id(1, 2, 3, 4);
        EXPECT_FALSE(id.fromString(text)) << (text ? text : "null");
        EXPECT_EQ(id, FUID(1, 2, 3, 4));
    }
    FUID id;
    // The first text lacks the braces; the second has them, but its dashes stand at the end
    // instead of between the groups.
    EXPECT_FALSE(id.fromRegistryString("E831FF31-F2D5-4301-928E-BBEE25697802"));
    EXPECT_FALSE(id.fromRegistryString("{E831FF31F2D54301928EBBEE25697802--}"));
    EXPECT_FALSE(id.isValid());
}

TEST(Fuid, ValidityComparisonAndGeneration)
{
    FUID empty;
    EXPECT_FALSE(empty.isValid());
    EXPECT_TRUE(FUID(0, 0, 0, 1).isValid());
    EXPECT_TRUE(FUID(0, 0, 0, 1) != empty);
    EXPECT_TRUE(empty < FUID(0, 0, 0, 1));
    FUID a, b;
    ASSERT_TRUE(a.generate());
    ASSERT_TRUE(b.generate());
    EXPECT_TRUE(a.isValid());
    EXPECT_NE(a, b);
}

TEST(Fuid, PrintStyles)
{
    FUID id(0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00);
    char8 text[128];
    id.print(FUID::kINLINE_UID, text, sizeof text);
    EXPECT_STREQ(text, "INLINE_UID (0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00)");
    id.print(FUID::kFUID, text, sizeof text);
    EXPECT_STREQ(text, "FUID (0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00)");
    // A number that matches no style falls back to the class declaration form.
    id.print(42, text, sizeof text);
    EXPECT_STREQ(text, "DECLARE_CLASS_IID (Interface, 0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00)");
    // A size of 10 leaves nine characters and the terminator, so the text is cut there.
    id.print(FUID::kDECLARE_UID, text, 10);
    EXPECT_STREQ(text, "DECLARE_U");
}

} // namespace
