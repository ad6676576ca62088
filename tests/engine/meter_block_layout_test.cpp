// The meter record as bytes: a fixed little-endian layout read by the controller.

#include <gtest/gtest.h>

#include <cstring>

#include "engine_signals.h"

namespace enginetest {
namespace {

using VarnossQZ::MeterBlock;
using VarnossQZ::MeterBlockContext;

template <typename T>
T at(const unsigned char* bytes, std::size_t offset) {
    T v;
    std::memcpy(&v, bytes + offset, sizeof v);
    return v;
}

TEST(MeterBlockLayout, IsLittleEndianAtFixedOffsets) {
    MeterBlock block;
    std::memset(&block, 0, sizeof block);
    block.version = 0x01020304;
    block.hitId = 0x0a0b0c0d;
    block.pointFlags[63] = 0x5a;
    block.spectralTonalDb[31] = 1.5f;
    unsigned char bytes[2272];
    static_assert(sizeof bytes == sizeof block);
    std::memcpy(bytes, &block, sizeof bytes);
    EXPECT_EQ(bytes[0], 0x04);
    EXPECT_EQ(bytes[3], 0x01);
    EXPECT_EQ(bytes[604], 0x0d);
    EXPECT_EQ(bytes[607], 0x0a);
    EXPECT_EQ(bytes[1979], 0x5a);
    EXPECT_EQ(at<float>(bytes, 2268), 1.5f);
}

TEST(MeterBlockLayout, EmptyEngineRecord) {
    ShaperEngine engine;
    engine.prepare(44100.0);
    ShaperSettings s;
    s.lookahead = 2.0;
    engine.setParameters(s, false);
    engine.setEditorOpen(true);
    MeterBlock block;
    std::memset(&block, 0xee, sizeof block);
    MeterBlockContext context;
    context.sampleRate = 44100.0;
    context.clipOn = true;
    context.bypass = true;
    context.transportPlayed = true;
    engine.fillMeterBlock(block, context);
    unsigned char b[2272];
    std::memcpy(b, &block, sizeof b);

    EXPECT_EQ(at<std::int32_t>(b, 0), 2);
    EXPECT_EQ(at<std::int32_t>(b, 4), 0);
    EXPECT_EQ(at<float>(b, 8), 0.001f);
    EXPECT_EQ(at<float>(b, 12), 44100.0f);
    EXPECT_EQ(at<std::uint32_t>(b, 16), 4u | 16u | 32u);
    EXPECT_EQ(at<std::int32_t>(b, 20), 88 + 4);
    for (std::size_t o : {24u, 28u, 32u, 36u, 52u}) EXPECT_EQ(at<float>(b, o), -200.0f) << o;
    for (std::size_t o : {40u, 44u, 48u}) EXPECT_EQ(at<float>(b, o), 0.0f) << o;
    EXPECT_EQ(at<std::int32_t>(b, 56), 0);
    for (std::size_t o = 60; o < 1980; ++o) ASSERT_EQ(b[o], 0) << o;
    EXPECT_EQ(at<std::int32_t>(b, 1980), 0);
    for (std::size_t o = 1984; o < 2016; ++o) ASSERT_EQ(b[o], 0) << o;
    for (std::size_t o = 2016; o < 2272; o += 4) ASSERT_EQ(at<float>(b, o), -200.0f) << o;
}

}  // namespace
}  // namespace enginetest
