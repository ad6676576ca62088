#include <gtest/gtest.h>

#include <cstdint>

// The build must give both targets the same data model: the VST 3 ABI depends on it.
TEST(Toolchain, SixtyFourBitDataModel)
{
    EXPECT_EQ(sizeof(void*), 8u);
    EXPECT_EQ(sizeof(char16_t), 2u);
    EXPECT_EQ(sizeof(double), 8u);
}
