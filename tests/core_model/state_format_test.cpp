/*
 * Pins down the byte layout of the saved state blobs and how their readers treat damaged input. A
 * blob is a magic word and a version, then a container tag, a chunk count and chunks of id,
 * version, length and payload. Small builders make blobs and payloads, some bent at chosen
 * offsets, and the tests decode them and compare the outcome. The processor tests cover the
 * parameter list, the controller tests the window size, display mode and current preset. A last
 * group feeds mutated and random bytes to the decoders and checks limits rather than exact values.
 */
#include "core/param_table.h"
#include "core/settings_conversion.h"
#include "core/state_format.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace VarnossQZ;

namespace {

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInff = std::numeric_limits<float>::infinity();

std::array<float, kAutomatableParamCount> defaultStore()
{
    std::array<float, kAutomatableParamCount> store{};
    forEachParamId([&](ParamId id) { store[paramSlot(id)] = static_cast<float>(defaultNormalized(id)); });
    return store;
}

// Low byte first. The top byte is widened to unsigned before its shift because a byte promotes to
// int, where 0x80 shifted by 24 would not fit. Nothing checks the bounds: offset + 3 must lie
// inside b.
std::uint32_t u32At(const Bytes& b, std::size_t offset)
{
    return b[offset] | b[offset + 1] << 8 | b[offset + 2] << 16 | static_cast<std::uint32_t>(b[offset + 3]) << 24;
}

// Overwrites four bytes in place and never grows b, so offset + 4 must not exceed its size. In a
// processor blob, offset 8 is the container tag, 12 the chunk count and 24 the first chunk's
// length.
void putU32(Bytes& b, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        b[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A bare list: pair count, 8 bytes per pair, then the length word of an empty trailer. With 46
// pairs that is 4 + 368 + 4 = 376 bytes.
Bytes paramList(std::span<const ParamPair> pairs)
{
    Bytes out;
    writeParamList(out, pairs, {});
    return out;
}

Bytes blob(std::uint32_t magic, std::vector<StateChunk> chunks, std::uint32_t version = 1)
{
    return encodeStateBlob(magic, version, chunks);
}

Bytes presetPayload(std::string_view name, std::span<const ParamPair> pairs)
{
    Bytes out;
    writeString(out, name);
    writeParamList(out, pairs, {});
    return out;
}

Bytes u32Payload(std::initializer_list<std::uint32_t> values)
{
    Bytes out;
    for (std::uint32_t v : values)
        writeU32(out, v);
    return out;
}

} // namespace

// Byte reader and writers

TEST(ByteReader, FailedReadLeavesOutputAndStaysFailed)
{
    const std::uint8_t data[] = {1, 2, 3, 4, 5, 6};
    ByteReader r(data, sizeof data);
    std::uint32_t v = 0;
    ASSERT_TRUE(r.readU32(v));
    EXPECT_EQ(v, 0x04030201u);
    EXPECT_EQ(r.remaining(), 2u);
    // Two bytes are left and four are asked for. The refused read must neither change the output
    // nor consume those two bytes.
    std::uint32_t untouched = 77;
    EXPECT_FALSE(r.readU32(untouched));
    EXPECT_EQ(untouched, 77u);
    EXPECT_FALSE(r.ok);
    std::uint8_t byte = 9;
    EXPECT_FALSE(r.readU8(byte)); // would fit, but the reader has failed
    EXPECT_EQ(byte, 9);
    EXPECT_EQ(r.remaining(), 2u);
}

TEST(ByteReader, ReadsAndBounds)
{
    // The double comes back through readU64 as raw bits, which bit_cast turns into a double again.
    // 0.5 and -2.25 are exact in binary, so plain equality holds.
    Bytes b;
    writeU32(b, 0xDEADBEEF);
    writeFloat(b, 0.5f);
    writeDouble(b, -2.25);
    writeString(b, "Kick");
    ByteReader r(b);
    std::uint32_t u = 0;
    float f = 0;
    std::uint64_t d = 0;
    std::string s;
    ASSERT_TRUE(r.readU32(u));
    ASSERT_TRUE(r.readFloat(f));
    ASSERT_TRUE(r.readU64(d));
    ASSERT_TRUE(r.readString(s, 4));
    EXPECT_EQ(u, 0xDEADBEEFu);
    EXPECT_EQ(f, 0.5f);
    EXPECT_EQ(std::bit_cast<double>(d), -2.25);
    EXPECT_EQ(s, "Kick");
    EXPECT_EQ(r.remaining(), 0u);

    ByteReader tooLong(b);
    tooLong.skip(16);
    std::string kept = "kept";
    EXPECT_FALSE(tooLong.readString(kept, 3)); // longer than the caller allows
    EXPECT_EQ(kept, "kept");

    // A length of 0xFFFFFFFF with one byte behind it. The caller's limit is the largest size_t, so
    // only the count of remaining bytes can refuse the read. The later skip and readBytes also ask
    // for more than the 5 bytes present, readBytes by just one.
    Bytes huge;
    writeU32(huge, 0xFFFFFFFFu);
    huge.push_back('x');
    ByteReader h(huge);
    EXPECT_FALSE(h.readString(kept, std::numeric_limits<std::size_t>::max()));
    ByteReader sk(huge);
    EXPECT_FALSE(sk.skip(std::numeric_limits<std::size_t>::max()));
    std::uint8_t buffer[8];
    ByteReader rb(huge);
    EXPECT_FALSE(rb.readBytes(buffer, 6));
    ByteReader empty(nullptr, 0);
    EXPECT_FALSE(empty.readU8(buffer[0]));
    EXPECT_TRUE(ByteReader(nullptr, 0).skip(0));
}

TEST(FourCc, ValuesAndStreamBytes)
{
    // A code holds its first letter in the top byte: P, A, R, M give 0x50, 0x41, 0x52, 0x4D. Words
    // are written low byte first, so the letters stand reversed in the stream and VQZ1 appears as
    // 31 5A 51 56.
    EXPECT_EQ(kParamChunkId, 0x5041524Du);
    EXPECT_EQ(kUiSizeChunkId, 0x5549535Au);
    EXPECT_EQ(kViewChunkId, 0x56494557u);
    EXPECT_EQ(kPresetChunkId, 0x50525354u);
    Bytes b;
    for (std::uint32_t code : {kProcessorMagic, kControllerMagic, kContainerTag})
        writeU32(b, code);
    EXPECT_EQ(b, (Bytes{0x31, 0x5A, 0x51, 0x56, 0x47, 0x5A, 0x51, 0x56, 0x58, 0x5A, 0x51, 0x56}));
    EXPECT_EQ(fourCcText(kProcessorMagic), "VQZ1");
    EXPECT_EQ(fourCcText(kPresetChunkId), "PRST");
    EXPECT_EQ(fourCcText(0x41000A7Fu), "A???");
}

// Processor state

TEST(ProcessorState, FreshBlobIsByteExact)
{
    const Bytes b = encodeProcessorState(defaultStore());
    ASSERT_EQ(b.size(), kProcessorStateSize);
    // Word by word: magic, version 1, container tag, chunk count 1, then the chunk's id, version 1
    // and length 0x178 = 376, the pair count 0x2E = 46, the first id 0x64 = 100 and its value
    // 0x3F000000, which is 0.5f. Headers of 28 bytes plus 376 make 404.
    const Bytes head = {0x31, 0x5A, 0x51, 0x56, 0x01, 0x00, 0x00, 0x00, 0x58, 0x5A, 0x51, 0x56,
                        0x01, 0x00, 0x00, 0x00, 0x4D, 0x52, 0x41, 0x50, 0x01, 0x00, 0x00, 0x00,
                        0x78, 0x01, 0x00, 0x00, 0x2E, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00,
                        0x00, 0x00, 0x00, 0x3F};
    EXPECT_EQ(Bytes(b.begin(), b.begin() + head.size()), head);
    EXPECT_EQ(Bytes(b.end() - 4, b.end()), (Bytes{0, 0, 0, 0}));
    // Pairs in canonical order with the stored floats.
    std::size_t offset = 32;
    forEachParamId([&](ParamId id) {
        EXPECT_EQ(u32At(b, offset), id);
        EXPECT_EQ(std::bit_cast<float>(u32At(b, offset + 4)), static_cast<float>(defaultNormalized(id)));
        offset += 8;
    });
    // 46 pairs of 8 bytes from offset 32 end at 400, which leaves the four bytes of the zero
    // trailer length.
    EXPECT_EQ(offset, 400u);
}

TEST(ProcessorState, RoundTripsEveryValue)
{
    std::array<float, kAutomatableParamCount> store{};
    // Each slot gets its own value, from 0 to 45 / 45 = 1, so a pair landing in the wrong slot
    // shows up. Values outside 0 to 1 would be clamped by acceptedParamValue and break the
    // comparison.
    for (int i = 0; i < kAutomatableParamCount; ++i)
        store[i] = static_cast<float>(i) / 45.0f;
    const Bytes b = encodeProcessorState(store);
    ASSERT_EQ(b.size(), 404u);
    std::vector<ParamPair> pairs;
    ASSERT_TRUE(decodeProcessorState(b, pairs));
    ASSERT_EQ(pairs.size(), 46u);
    std::array<float, kAutomatableParamCount> back{};
    for (const ParamPair& p : pairs) {
        const auto value = acceptedParamValue(p);
        ASSERT_TRUE(value.has_value());
        back[paramSlot(p.id)] = static_cast<float>(*value);
    }
    EXPECT_EQ(back, store);
}

TEST(ProcessorState, EveryTruncatedLengthIsSafe)
{
    const Bytes full = encodeProcessorState(defaultStore());
    for (std::size_t length = 0; length <= full.size(); ++length) {
        const std::span<const std::uint8_t> cut(full.data(), length);
        // The stale pair makes an expected size of 0 also prove that the decoder clears its
        // output, even when it refuses the blob. Eight bytes, magic and version, are enough to be
        // accepted.
        std::vector<ParamPair> pairs{{1, 1.0f}};
        const bool accepted = decodeProcessorState(cut, pairs);
        EXPECT_EQ(accepted, length >= 8) << length;
        // A chunk cut off by the end of the blob is dropped whole: the defaults stand.
        EXPECT_EQ(pairs.size(), length == full.size() ? 46u : 0u) << length;
    }
}

TEST(ProcessorState, ACutParameterListKeepsItsCompletePairs)
{
    // Here the chunk header states the shortened length, so the blob is whole and the damage lies
    // inside the list. That is why pairs survive, while a chunk reaching past the blob's end is
    // dropped.
    const Bytes list = paramList(paramPairsFromStore(defaultStore()));
    for (std::size_t length = 0; length <= list.size(); ++length) {
        std::vector<StateChunk> chunks{{kParamChunkId, 1, Bytes(list.begin(), list.begin() + length)}};
        std::vector<ParamPair> pairs;
        ASSERT_TRUE(decodeProcessorState(blob(kProcessorMagic, chunks), pairs));
        // The count takes 4 bytes and a pair 8: a cut at 30 leaves 26 bytes, so 3 complete pairs.
        // Below 4 the unsigned subtraction would wrap, hence the separate case.
        const std::size_t expected = length < 4 ? 0 : std::min<std::size_t>((length - 4) / 8, 46);
        EXPECT_EQ(pairs.size(), expected) << length;

        std::vector<ParamPair> direct;
        Bytes trailer;
        // Read directly, the list succeeds only with its trailer length complete. At 372 bytes all
        // 46 pairs are there and the result is still false, yet decodeProcessorState accepts the
        // same list.
        EXPECT_EQ(readParamList(chunks[0].bytes, direct, trailer), length == list.size()) << length;
    }
}

TEST(ProcessorState, WrongMagicAndShortBlobsAreRefused)
{
    Bytes b = encodeProcessorState(defaultStore());
    putU32(b, 0, kControllerMagic);
    std::vector<ParamPair> pairs;
    EXPECT_FALSE(decodeProcessorState(b, pairs));
    EXPECT_TRUE(pairs.empty());
    EXPECT_FALSE(decodeProcessorState(Bytes{}, pairs));
    // Seven bytes stop one short of the version's end. With eight the header is complete, and a
    // missing container counts as no chunks instead of an error.
    EXPECT_FALSE(decodeProcessorState(Bytes{0x31, 0x5A, 0x51, 0x56, 1, 0, 0}, pairs));
    EXPECT_TRUE(decodeProcessorState(Bytes{0x31, 0x5A, 0x51, 0x56, 1, 0, 0, 0}, pairs));
    EXPECT_TRUE(pairs.empty());
}

TEST(ProcessorState, OtherVersionsDamagedContainersAndForeignChunks)
{
    const ParamPair attack{100, 0.25f};
    // Version 7 reads like version 1; the chunk version does not matter for PARM.
    {
        std::vector<ParamPair> pairs;
        ASSERT_TRUE(decodeProcessorState(blob(kProcessorMagic, {makeParamListChunk(kParamChunkId, 9, std::span(&attack, 1))}, 7), pairs));
        ASSERT_EQ(pairs.size(), 1u);
        EXPECT_EQ(pairs[0].value, 0.25f);
    }
    // No PARM chunk: accepted, nothing to apply (every value back to its default).
    {
        std::vector<ParamPair> pairs;
        EXPECT_TRUE(decodeProcessorState(blob(kProcessorMagic, {{fourCc("ABCD"), 1, {1, 2, 3}}}), pairs));
        EXPECT_TRUE(pairs.empty());
    }
    // Foreign chunks are skipped and only the first PARM counts.
    {
        const ParamPair other{100, 0.75f};
        std::vector<StateChunk> chunks = {{fourCc("JUNK"), 3, Bytes(50, 0xFF)},
                                          makeParamListChunk(kParamChunkId, 1, std::span(&attack, 1)),
                                          makeParamListChunk(kParamChunkId, 1, std::span(&other, 1))};
        std::vector<ParamPair> pairs;
        ASSERT_TRUE(decodeProcessorState(blob(kProcessorMagic, chunks), pairs));
        ASSERT_EQ(pairs.size(), 1u);
        EXPECT_EQ(pairs[0].value, 0.25f);
    }
    // Wrong container tag: accepted with no chunks.
    {
        Bytes b = encodeProcessorState(defaultStore());
        putU32(b, 8, fourCc("VQZY"));
        std::vector<ParamPair> pairs;
        EXPECT_TRUE(decodeProcessorState(b, pairs));
        EXPECT_TRUE(pairs.empty());
    }
    // A count far above what follows takes the chunks that are there.
    {
        Bytes b = encodeProcessorState(defaultStore());
        putU32(b, 12, 0xFFFFFFFFu);
        std::vector<ParamPair> pairs;
        EXPECT_TRUE(decodeProcessorState(b, pairs));
        EXPECT_EQ(pairs.size(), 46u);
    }
    // A chunk length beyond the end drops that chunk.
    {
        Bytes b = encodeProcessorState(defaultStore());
        putU32(b, 24, 0x7FFFFFFFu);
        std::vector<ParamPair> pairs;
        EXPECT_TRUE(decodeProcessorState(b, pairs));
        EXPECT_TRUE(pairs.empty());
    }
}

TEST(ProcessorState, HugePairCountsApplyNothing)
{
    // 65536 is the largest pair count the reader takes. One more refuses the whole list, although
    // 46 sound pairs follow; a count that is too high but within the limit still yields the pairs
    // present.
    for (std::uint32_t count : {65537u, 0x10000000u, 0xFFFFFFFFu}) {
        Bytes payload = paramList(paramPairsFromStore(defaultStore()));
        putU32(payload, 0, count);
        std::vector<ParamPair> pairs;
        ASSERT_TRUE(decodeProcessorState(blob(kProcessorMagic, {{kParamChunkId, 1, payload}}), pairs));
        EXPECT_TRUE(pairs.empty()) << count;
    }
    // The largest allowed count with nothing behind it: the pairs that are there, no more.
    Bytes payload = paramList(paramPairsFromStore(defaultStore()));
    putU32(payload, 0, 65536u);
    std::vector<ParamPair> pairs;
    Bytes trailer;
    EXPECT_FALSE(readParamList(payload, pairs, trailer));
    EXPECT_EQ(pairs.size(), 46u); // the 46 pairs, then the trailer length read as a cut pair
}

TEST(ProcessorState, ChunkCountIsCappedAt4096)
{
    // Indexes 4095 and 4096 are the last chunk read and the first one left out. PARM is placed on
    // one, then the other, to check the cap from both sides; beyond it the blob is still accepted,
    // but the chunk is not found.
    std::vector<StateChunk> chunks(5000, StateChunk{fourCc("NOPE"), 1, {}});
    chunks[4095] = makeParamListChunk(kParamChunkId, 1, {});
    const Bytes b = blob(kProcessorMagic, chunks);
    std::uint32_t version = 0;
    std::vector<StateChunk> read;
    ASSERT_TRUE(decodeStateBlob(b, kProcessorMagic, version, read));
    EXPECT_EQ(read.size(), 4096u);
    EXPECT_NE(findChunk(read, kParamChunkId), nullptr);

    chunks[4095].id = fourCc("NOPE");
    chunks[4096] = makeParamListChunk(kParamChunkId, 1, {});
    ASSERT_TRUE(decodeStateBlob(blob(kProcessorMagic, chunks), kProcessorMagic, version, read));
    EXPECT_EQ(findChunk(read, kParamChunkId), nullptr);
}

TEST(ProcessorState, StoredPairsAreFilteredAndClamped)
{
    struct Case { std::uint32_t id; float value; std::optional<double> accepted; };
    // Infinities are refused as not finite, not clamped to 0 or 1. Ids 900 and 901 yield nothing
    // here even with a value in range, although a preset chunk keeps them, as PresetChunkRules
    // shows.
    for (Case c : {Case{100, 0.25f, 0.25}, {100, 1.7f, 1.0}, {100, -0.5f, 0.0}, {100, kNaNf, std::nullopt},
                   {100, kInff, std::nullopt}, {100, -kInff, std::nullopt}, {900, 0.5f, std::nullopt},
                   {901, 0.5f, std::nullopt}, {2004, 0.5f, std::nullopt}, {0, 0.5f, std::nullopt},
                   {1, 1.0f, 1.0}, {2075, 0.0f, 0.0}}) {
        const auto value = acceptedParamValue({c.id, c.value});
        EXPECT_EQ(value, c.accepted) << c.id << " " << c.value;
    }
}

// Controller state

TEST(ControllerState, WithoutPresetIs60Bytes)
{
    const Bytes b = encodeControllerState(UiSizeState{}, 0, CurrentPreset{});
    ASSERT_EQ(b.size(), 60u);
    Bytes expected;
    // Four header words, then UISZ with length 16 (mode 0, scale 100 percent, 1040 by 640) and
    // VIEW with length 4 and mode 0: 16 + 28 + 16 = 60 bytes. An empty preset writes no chunk, so
    // the chunk count is 2.
    for (std::uint32_t v : {kControllerMagic, 1u, kContainerTag, 2u, kUiSizeChunkId, 1u, 16u, 0u, 100u,
                            1040u, 640u, kViewChunkId, 1u, 4u, 0u})
        writeU32(expected, v);
    EXPECT_EQ(b, expected);
}

TEST(ControllerState, RoundTripWithPreset)
{
    UiSizeState ui{kUiModeFixed, 1.5, 1200, 800};
    // These values are exact as floats, so they survive the trip from double to float and back;
    // 0.1 would not. The map sorts its ids, which puts 1 ahead of 100 in the blob.
    CurrentPreset preset{"Drums/Kick Click", {{100, 0.75}, {1, 1.0}, {901, 0.25}, {2075, 0.125}}};
    const Bytes b = encodeControllerState(ui, 1, preset);
    // Header 16, UISZ 28, VIEW 16, PRST 12 + 4 + name + 4 + 8 per pair + 4.
    EXPECT_EQ(b.size(), 60u + 12 + 4 + preset.name.size() + 4 + 8 * 4 + 4);

    const ControllerStateContent c = decodeControllerState(b);
    ASSERT_TRUE(c.uiSize.has_value());
    EXPECT_EQ(c.uiSize->mode, kUiModeFixed);
    EXPECT_EQ(c.uiSize->scale, 1.5);
    EXPECT_EQ(c.uiSize->width, 1200);
    EXPECT_EQ(c.uiSize->height, 800);
    EXPECT_EQ(c.displayMode, 1);
    EXPECT_EQ(c.preset.name, preset.name);
    EXPECT_EQ(c.preset.values, preset.values);
    // Values stay in ascending id order in the blob.
    ByteReader r(b);
    r.skip(60 + 12);
    std::string name;
    ASSERT_TRUE(r.readString(name, 4096));
    std::uint32_t count = 0, id1 = 0, id2 = 0;
    float value = 0;
    r.readU32(count);
    r.readU32(id1);
    r.readFloat(value);
    r.readU32(id2);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(id1, 1u);
    EXPECT_EQ(id2, 100u);
}

TEST(ControllerState, UiSizeIsSanitizedOnTheWayOut)
{
    struct Case { UiSizeState in; std::array<std::uint32_t, 4> out; };
    // The expected words are mode, scale in percent, width and height. Modes other than 0 and 1
    // become 0, and the mode bounds the scale: 3.0 stays 300 in mode 0 but is cut to 200 in mode
    // 1. A NaN scale becomes 100. Width is held to 960 to 3840, height to 580 to 2400.
    for (const Case& c : {Case{{7, 3.0, 500, 5000}, {0, 300, 960, 2400}},
                          Case{{1, 3.0, 1040, 640}, {1, 200, 1040, 640}},
                          Case{{0, 1.234, 4000, 100}, {0, 123, 3840, 580}},
                          Case{{0, std::nan(""), -5, 700}, {0, 100, 960, 700}},
                          Case{{-1, 0.1, 1000, 600}, {0, 75, 1000, 600}}}) {
        const Bytes payload = encodeUiSizeChunk(c.in);
        ASSERT_EQ(payload.size(), 16u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(u32At(payload, 4 * i), c.out[i]) << i;
    }
}

TEST(ControllerState, UiSizeChunkReader)
{
    struct Case { Bytes payload; bool ok; UiSizeState state; };
    // The reader is stricter than the writer: an unknown mode, a zero, or a word above the signed
    // 32-bit range fails the chunk, whereas a positive number out of range is clamped. A fifth
    // word is ignored; three are too few.
    const Case cases[] = {
        {u32Payload({0, 100, 1040, 640}), true, {0, 1.0, 1040, 640}},
        {u32Payload({1, 150, 1200, 700, 99}), true, {1, 1.5, 1200, 700}},
        {u32Payload({1, 300, 1200, 700}), true, {1, 2.0, 1200, 700}},
        {u32Payload({0, 500, 1200, 700}), true, {0, 4.0, 1200, 700}},
        {u32Payload({0, 10, 100, 100}), true, {0, 0.75, 960, 580}},
        {u32Payload({0, 100, 100000, 100000}), true, {0, 1.0, 3840, 2400}},
        {u32Payload({2, 100, 1040, 640}), false, {}},
        {u32Payload({0, 100, 0, 640}), false, {}},
        {u32Payload({0, 0, 1040, 640}), false, {}},
        {u32Payload({0, 100, 1040, 0x80000000u}), false, {}},
        {u32Payload({0, 0xFFFFFFFFu, 1040, 640}), false, {}},
        {u32Payload({0, 100, 1040}), false, {}},
        {{}, false, {}},
    };
    for (const Case& c : cases) {
        // No accepted case yields these values, so a refused payload must leave all four fields as
        // they were.
        UiSizeState state{1, 1.25, 1111, 777};
        EXPECT_EQ(decodeUiSizeChunk(c.payload, state), c.ok) << c.payload.size();
        const UiSizeState expected = c.ok ? c.state : UiSizeState{1, 1.25, 1111, 777};
        EXPECT_EQ(state.mode, expected.mode);
        EXPECT_DOUBLE_EQ(state.scale, expected.scale);
        EXPECT_EQ(state.width, expected.width);
        EXPECT_EQ(state.height, expected.height);
    }
}

TEST(ControllerState, DisplayModeChunk)
{
    struct Case { Bytes payload; std::optional<std::int32_t> mode; };
    // Unknown modes become 0 here, while the size chunk is refused for one. Three bytes are no
    // full word, so the mode stays unset rather than 0.
    const Case cases[] = {{u32Payload({0}), 0}, {u32Payload({1}), 1}, {u32Payload({2}), 0},
                          {u32Payload({0xFFFFFFFFu}), 0}, {u32Payload({1, 5}), 1}, {Bytes{1, 0, 0}, std::nullopt}};
    for (const Case& c : cases) {
        const ControllerStateContent content = decodeControllerState(blob(kControllerMagic, {{kViewChunkId, 4, c.payload}}));
        EXPECT_EQ(content.displayMode, c.mode);
        EXPECT_FALSE(content.uiSize.has_value());
        EXPECT_TRUE(content.preset.empty());
    }
}

TEST(ControllerState, PresetChunkRules)
{
    // Id 100 is set to 0.5 and later overwritten with 0.75; 900 comes down from 1.4 to 1, and 108
    // goes up from -2 to 0. 107 falls out as NaN, 2004 and 5000 as unregistered ids.
    const ParamPair good[] = {{100, 0.5f}, {901, 0.3f}, {900, 1.4f}, {2004, 0.5f}, {107, kNaNf},
                              {108, -2.0f}, {100, 0.75f}, {5000, 0.1f}};
    auto decode = [](StateChunk chunk) { return decodeControllerState(blob(kControllerMagic, {chunk})).preset; };

    const CurrentPreset p = decode({kPresetChunkId, 1, presetPayload("My Kick", good)});
    EXPECT_EQ(p.name, "My Kick");
    // Registered ids only (the read-only ones included), finite values clamped, later pairs win.
    const std::map<std::uint32_t, double> expected = {{100, 0.75}, {108, 0.0}, {900, 1.0}, {901, 0.3f}};
    // 901 is expected as 0.3f because the stored float, widened to double, does not equal the
    // double 0.3.
    EXPECT_EQ(p.values, expected);

    // Each of these refuses the preset whole: chunk version 2, an empty name, a missing trailer
    // length, a name of 4097 characters. The list must be complete here, whereas
    // decodeProcessorState takes the pairs of a cut one.
    EXPECT_TRUE(decode({kPresetChunkId, 2, presetPayload("My Kick", good)}).empty());
    EXPECT_TRUE(decode({kPresetChunkId, 1, presetPayload("", good)}).empty());
    Bytes noTrailer = presetPayload("My Kick", good);
    noTrailer.resize(noTrailer.size() - 4);
    EXPECT_TRUE(decode({kPresetChunkId, 1, noTrailer}).empty());
    EXPECT_TRUE(decode({kPresetChunkId, 1, presetPayload(std::string(4097, 'x'), good)}).empty());
    EXPECT_EQ(decode({kPresetChunkId, 1, presetPayload(std::string(4096, 'x'), good)}).name.size(), 4096u);
    Bytes hugeName = u32Payload({0xFFFFFFF0u});
    EXPECT_TRUE(decode({kPresetChunkId, 1, hugeName}).empty());
    // A trailer that is there is fine.
    Bytes withTrailer;
    writeString(withTrailer, "T");
    const std::uint8_t extra[] = {1, 2, 3};
    writeParamList(withTrailer, good, extra);
    EXPECT_EQ(decode({kPresetChunkId, 1, withTrailer}).name, "T");
    // Every truncation of a sound payload leaves no current preset behind.
    const Bytes full = presetPayload("Snare", good);
    for (std::size_t length = 0; length < full.size(); ++length)
        EXPECT_TRUE(decode({kPresetChunkId, 1, Bytes(full.begin(), full.begin() + length)}).empty()) << length;
}

TEST(ControllerState, DamagedBlobsKeepWhatCameBeforeTheDamage)
{
    CurrentPreset preset{"Kick", {{100, 0.8}}};
    const Bytes full = encodeControllerState(UiSizeState{kUiModeFixed, 1.25, 1100, 700}, 1, preset);
    // The chunks end at 16 + 28 = 44, 44 + 16 = 60 and 60 + 12 + 8 + 16 = 96 bytes, the last being
    // header, name, then count, one pair and trailer length. A cut at 50 therefore keeps the
    // window size alone.
    for (std::size_t length = 0; length <= full.size(); ++length) {
        const ControllerStateContent c = decodeControllerState(std::span(full.data(), length));
        EXPECT_EQ(c.uiSize.has_value(), length >= 16 + 28) << length;
        EXPECT_EQ(c.displayMode.has_value(), length >= 16 + 28 + 16) << length;
        EXPECT_EQ(c.preset.empty(), length < full.size()) << length;
    }
    // The processor's blob is not the controller's.
    const ControllerStateContent c = decodeControllerState(encodeProcessorState(defaultStore()));
    EXPECT_FALSE(c.uiSize || c.displayMode);
    EXPECT_TRUE(c.preset.empty());
}

// Garbage of every kind: never a crash, and whatever comes out obeys the limits.

namespace {

// Asserts what must hold for any input. A pair takes 8 bytes, so there are at most size / 8 of
// them; a refused blob leaves the list empty; sizes, scales and preset values lie within their
// clamp limits; a preset without a name has no values.
void checkDecoders(std::span<const std::uint8_t> bytes)
{
    std::vector<ParamPair> pairs;
    if (decodeProcessorState(bytes, pairs)) {
        EXPECT_LE(pairs.size(), bytes.size() / 8);
    } else {
        EXPECT_TRUE(pairs.empty());
    }

    const ControllerStateContent c = decodeControllerState(bytes);
    if (c.uiSize) {
        EXPECT_TRUE(c.uiSize->mode == 0 || c.uiSize->mode == 1);
        EXPECT_GE(c.uiSize->scale, 0.75);
        EXPECT_LE(c.uiSize->scale, c.uiSize->mode == 1 ? 2.0 : 4.0);
        EXPECT_GE(c.uiSize->width, 960);
        EXPECT_LE(c.uiSize->width, 3840);
        EXPECT_GE(c.uiSize->height, 580);
        EXPECT_LE(c.uiSize->height, 2400);
    }
    if (c.displayMode) {
        EXPECT_TRUE(*c.displayMode == 0 || *c.displayMode == 1);
    }
    if (c.preset.name.empty()) {
        EXPECT_TRUE(c.preset.values.empty());
    }
    for (const auto& [id, value] : c.preset.values) {
        EXPECT_TRUE(isRegisteredParamId(id));
        EXPECT_GE(value, 0.0);
        EXPECT_LE(value, 1.0);
    }

    // Hands the bytes straight to the payload readers, which a blob with a broken magic would not
    // reach. The last two calls only have to return; their results are not checked.
    std::vector<ParamPair> listPairs;
    Bytes trailer;
    readParamList(bytes, listPairs, trailer);
    EXPECT_LE(listPairs.size(), bytes.size() / 8);
    std::string name;
    decodePresetChunk(bytes, name, listPairs);
    UiSizeState state;
    decodeUiSizeChunk(bytes, state);
}

} // namespace

TEST(StateFuzz, RandomAndMutatedBlobs)
{
    // A fixed seed makes a failure repeatable, but only within one build: some calls below draw
    // several random numbers in one argument list, and C++ leaves their order open.
    std::mt19937 rng(1234);
    auto byte = [&] { return static_cast<std::uint8_t>(rng()); };

    CurrentPreset preset{"Bass/Round", {{100, 0.1}, {300, 0.6}, {1104, 1.0}}};
    const std::vector<Bytes> seeds = {encodeProcessorState(defaultStore()),
                                      encodeControllerState(UiSizeState{}, 1, preset),
                                      encodeControllerState(UiSizeState{1, 2.0, 3840, 2400}, 0, {})};

    // Takes the three sound blobs in turn and applies 1 to 8 edits on top of each other. A cut can
    // empty the blob, so edits that take a modulo by its size check that first.
    for (int i = 0; i < 3000; ++i) {
        Bytes b = seeds[static_cast<std::size_t>(i) % seeds.size()];
        const int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 6) {
            case 0: // flip a byte
                if (!b.empty())
                    b[rng() % b.size()] = byte();
                break;
            case 1: // cut the tail
                b.resize(rng() % (b.size() + 1));
                break;
            case 2: // insert bytes
                // The + 1 allows a position at the very end and keeps the modulo valid for an
                // empty blob. One byte value is repeated 1 to 9 times; unless that is 4 or 8
                // times, later fields lose their 4-byte alignment.
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(rng() % (b.size() + 1)), 1 + rng() % 9, byte());
                break;
            case 3: // a huge count or length somewhere
                // Writes on a 4-byte boundary, where the fields of an unedited processor blob lie:
                // with 404 bytes the offset runs from 0 to 400.
                if (b.size() >= 4)
                    putU32(b, (rng() % (b.size() / 4)) * 4, rng() % 2 ? 0xFFFFFFFFu : 0x7FFFFFF0u + rng() % 16);
                break;
            case 4: // drop bytes
                if (!b.empty()) {
                    const std::size_t at = rng() % b.size();
                    b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                            b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), at + 1 + rng() % 12)));
                }
                break;
            default: // a NaN or infinity in a value slot
                if (b.size() >= 4)
                    putU32(b, (rng() % (b.size() / 4)) * 4, rng() % 2 ? 0x7FC00000u : 0xFF800000u);
                break;
            }
        }
        checkDecoders(b);
    }

    // Pure noise would nearly always fail at the magic, so some rounds get valid words stamped in
    // if they are long enough. At i = 12 that is the processor magic and the container tag, at i =
    // 6 the controller magic and the tag, at i = 1 nothing.
    for (int i = 0; i < 1000; ++i) {
        Bytes b(rng() % 200);
        for (auto& x : b)
            x = byte();
        if (b.size() >= 4 && i % 2 == 0)
            putU32(b, 0, i % 4 == 0 ? kProcessorMagic : kControllerMagic);
        if (b.size() >= 12 && i % 3 == 0)
            putU32(b, 8, kContainerTag);
        checkDecoders(b);
    }
}
