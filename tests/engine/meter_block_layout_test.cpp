// The meter record as bytes: a fixed little-endian layout read by the controller.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine_signals.h"

namespace enginetest {
namespace {

using VarnossQZ::MeterBlock;
using VarnossQZ::MeterBlockContext;

// Copies the bytes out instead of casting the pointer, because an offset in a byte array need not
// be aligned for T and a cast would break the aliasing rules. The caller must keep offset plus
// sizeof(T) inside the array.
template <typename T>
T at(const unsigned char* bytes, std::size_t offset) {
    T v;
    std::memcpy(&v, bytes + offset, sizeof v);
    return v;
}

TEST(MeterBlockLayout, IsLittleEndianAtFixedOffsets) {
    MeterBlock block;
    std::memset(&block, 0, sizeof block);
    // Four different bytes make the order visible: the low byte 0x04 must land at offset 0 and the
    // high byte 0x01 at offset 3.
    block.version = 0x01020304;
    block.hitId = 0x0a0b0c0d;
    block.pointFlags[63] = 0x5a;
    block.spectralTonalDb[31] = 1.5f;
    unsigned char bytes[2272];
    // Padding or a new field would change the size and stop the build here, before the copy below
    // could read past the block.
    static_assert(sizeof bytes == sizeof block);
    std::memcpy(bytes, &block, sizeof bytes);
    EXPECT_EQ(bytes[0], 0x04);
    EXPECT_EQ(bytes[3], 0x01);
    EXPECT_EQ(bytes[604], 0x0d);
    EXPECT_EQ(bytes[607], 0x0a);
    EXPECT_EQ(bytes[1979], 0x5a);
    // The last element pins the whole array: 2268 is 2144 + 31 * 4, so the array starts at 2144
    // and ends with the record at 2272.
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
    // The 0xee pattern exposes bytes that fillMeterBlock leaves alone. The zero checks below pass
    // only if unused array slots are written too.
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
    // Three bits for the three context switches set above. The step test passes a default context
    // and gets 0 in the same place.
    EXPECT_EQ(at<std::uint32_t>(b, 16), 4u | 16u | 32u);
    // 2 ms at 44100 Hz are 88.2 samples, counted as 88. The other 4 samples are there without
    // lookahead too, as the step test shows.
    EXPECT_EQ(at<std::int32_t>(b, 20), 88 + 4);
    // With nothing measured, levels read the floor of -200 dB, while the gain values in the next
    // loop read 0 dB, meaning no change.
    for (std::size_t o : {24u, 28u, 32u, 36u, 52u}) EXPECT_EQ(at<float>(b, o), -200.0f) << o;
    for (std::size_t o : {40u, 44u, 48u}) EXPECT_EQ(at<float>(b, o), 0.0f) << o;
    EXPECT_EQ(at<std::int32_t>(b, 56), 0);
    // Empty slice and point slots hold zero bytes, not the -200 floor, so a reader has to go by
    // the counts to know which slots are filled.
    for (std::size_t o = 60; o < 1980; ++o) ASSERT_EQ(b[o], 0) << o;
    EXPECT_EQ(at<std::int32_t>(b, 1980), 0);
    for (std::size_t o = 1984; o < 2016; ++o) ASSERT_EQ(b[o], 0) << o;
    for (std::size_t o = 2016; o < 2272; o += 4) ASSERT_EQ(at<float>(b, o), -200.0f) << o;
}

// Silence, then a step to 0.5 at 20 ms: one hit whose capture starts 5 ms before it.
TEST(MeterBlockLayout, GoldenRecordOfAStep) {
    ShaperEngine engine;
    ShaperSettings s = neutralSettings();
    s.attackTime = 1.0;
    prepareWith(engine, 48000.0, s);
    engine.setEditorOpen(true);
    // 2496 samples make 52 slices of 48 samples and 104 points of 24. The step at sample 960 falls
    // on slice 20 and point 40, so the capture begins at point 30 and has 74 points ready.
    Stereo in(960 + 24 * 64);
    for (std::size_t i = 960; i < in.size(); ++i) in.left[i] = in.right[i] = 0.5f;
    run(engine, in, 2, 96);
    ASSERT_TRUE(engine.meterBacklog());

    MeterBlock block;
    const auto contents = engine.fillMeterBlock(block, MeterBlockContext{});
    // One record takes at most 32 of the 52 waiting slices and 64 of the 74 waiting points.
    EXPECT_EQ(contents.slices, 32);
    EXPECT_EQ(contents.points, 64);
    unsigned char b[2272];
    std::memcpy(b, &block, sizeof b);

    const float half = static_cast<float>(20.0 * std::log10(0.5));
    EXPECT_EQ(at<std::int32_t>(b, 0), 2);
    EXPECT_EQ(at<std::int32_t>(b, 4), 32);
    EXPECT_EQ(at<float>(b, 8), 0.001f);
    EXPECT_EQ(at<float>(b, 12), 48000.0f);
    EXPECT_EQ(at<std::uint32_t>(b, 16), 0u);
    EXPECT_EQ(at<std::int32_t>(b, 20), 4);
    for (std::size_t o : {24u, 28u, 32u, 36u}) EXPECT_EQ(at<float>(b, o), half) << o;
    EXPECT_EQ(at<float>(b, 40), 0.0f);
    EXPECT_EQ(at<float>(b, 44), 0.0f);
    EXPECT_EQ(at<float>(b, 48), 0.0f);
    // This level may end slightly below the step, so it gets a 0.1 dB range where the peaks above
    // are compared exactly.
    EXPECT_LE(at<float>(b, 52), half);
    EXPECT_GT(at<float>(b, 52), half - 0.1f);
    EXPECT_EQ(at<std::int32_t>(b, 56), 1);
    for (int i = 0; i < 32; ++i) {
        const float level = i < 20 ? -200.0f : half;
        EXPECT_EQ(at<float>(b, 60 + 4 * i), level) << i;
        EXPECT_EQ(at<float>(b, 188 + 4 * i), level) << i;
        EXPECT_EQ(at<float>(b, 316 + 4 * i), 0.0f) << i;
        EXPECT_EQ(at<float>(b, 444 + 4 * i), 0.0f) << i;
        const int flags = b[572 + i];
        // The onset slice must carry both bits. Slices 21 and 22 go unchecked, so how long a flag
        // lasts after the onset is left open.
        if (i == 20) {
            EXPECT_EQ(flags, 1 | 4);
        } else if (i < 20 || i > 22) {
            EXPECT_EQ(flags, 0) << i;
        }
    }

    EXPECT_EQ(at<std::int32_t>(b, 604), 1);
    // 610 points of 0.5 ms span 305 ms, 10 of them (5 ms) before the onset.
    EXPECT_EQ(at<std::int32_t>(b, 608), 610);
    EXPECT_EQ(at<std::int32_t>(b, 612), 10);
    EXPECT_EQ(at<std::int32_t>(b, 616), 0);
    EXPECT_EQ(at<std::int32_t>(b, 620), 64);
    EXPECT_EQ(at<float>(b, 624), 0.5f);
    EXPECT_GT(at<float>(b, 628), -80.0f);
    EXPECT_LE(at<float>(b, 628), half);
    EXPECT_EQ(at<float>(b, 632), -80.0f);
    for (int j = 0; j < 64; ++j) {
        // Points hold linear amplitude, unlike the slices, which are in dB. Index 10 is point 40
        // of the stream, which is sample 960.
        const float in = j < 10 ? 0.0f : 0.5f;
        EXPECT_EQ(at<float>(b, 636 + 4 * j), in) << j;
        EXPECT_EQ(at<float>(b, 892 + 4 * j), in) << j;
        // The output is the input four samples later, so the onset point starts silent.
        EXPECT_EQ(at<float>(b, 1148 + 4 * j), j <= 10 ? 0.0f : 0.5f) << j;
        EXPECT_EQ(at<float>(b, 1404 + 4 * j), in) << j;
        EXPECT_EQ(at<float>(b, 1660 + 4 * j), 0.0f) << j;
        const int flags = b[1916 + j];
        if (j == 10) {
            EXPECT_EQ(flags, 1 | 4);
        } else if (j < 10 || j > 15) {
            EXPECT_EQ(flags, 0) << j;
        }
    }
    EXPECT_EQ(at<std::int32_t>(b, 1980), 0);
    for (std::size_t o = 1984; o < 2016; ++o) ASSERT_EQ(b[o], 0) << o;
    for (std::size_t o = 2016; o < 2272; o += 4) ASSERT_EQ(at<float>(b, o), -200.0f) << o;

    // Nothing is taken until the record went out; then the rest follows.
    MeterBlock again;
    engine.fillMeterBlock(again, MeterBlockContext{});
    // Filling alone consumes nothing, so a second fill gives the same bytes. Only meterBlockSent,
    // given the counts from the fill, moves on.
    EXPECT_EQ(std::memcmp(&again, &block, sizeof block), 0);
    engine.meterBlockSent(contents);
    MeterBlock next;
    const auto rest = engine.fillMeterBlock(next, MeterBlockContext{});
    EXPECT_EQ(rest.slices, 52 - 32);
    EXPECT_EQ(next.hitFirstIndex, 64);
    EXPECT_EQ(next.pointCount, 74 - 64);
    // The hit count and the peaks went out with the first record and start over, so the rest of
    // the capture arrives without counting its hit again.
    EXPECT_EQ(next.hitCount, 0);
    EXPECT_EQ(next.inputPeakDb[0], -200.0f);
}

}  // namespace
}  // namespace enginetest
