/*
 * Turns the processor's and the controller's state into bytes and back. A blob is a magic number
 * and a version followed by a tagged container of chunks, each with its own id, version and
 * length, and the payload encoders fill those chunks. Writers append little-endian values to a
 * growing buffer; readers go through ByteReader, which checks bounds before each access and stays
 * failed after the first error. Damaged input is mostly salvaged: whole chunks and whole parameter
 * pairs before the damage survive, while a damaged preset or window size is dropped as a unit.
 */
#include "core/state_format.h"

#include "core/param_table.h"
#include "core/settings_conversion.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace VarnossQZ {

// Takes the highest byte first and shows unprintable bytes as '?': 0x41424300 becomes "ABC?".
std::string fourCcText(std::uint32_t code)
{
    std::string text(4, '?');
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(code >> (24 - 8 * i));
        if (c >= 0x20 && c <= 0x7E)
            text[static_cast<std::size_t>(i)] = static_cast<char>(c);
    }
    return text;
}

// ByteReader

bool ByteReader::take(std::size_t count)
{
    // Comparing with size - pos avoids the overflow that pos + count could have with a huge length
    // from the input; it relies on pos never passing size. The position does not move here, so
    // callers advance it themselves after reading.
    if (!ok || count > size - pos || (data == nullptr && count > 0)) {
        ok = false;
        return false;
    }
    return true;
}

bool ByteReader::readU8(std::uint8_t& out)
{
    if (!take(1))
        return false;
    out = data[pos++];
    return true;
}

bool ByteReader::readU32(std::uint32_t& out)
{
    if (!take(4))
        return false;
    // Assembled byte by byte, so the result does not depend on the machine's byte order: 01 02 00
    // 00 reads as 1 + 2 * 256 = 513.
    out = static_cast<std::uint32_t>(data[pos]) | static_cast<std::uint32_t>(data[pos + 1]) << 8 |
          static_cast<std::uint32_t>(data[pos + 2]) << 16 | static_cast<std::uint32_t>(data[pos + 3]) << 24;
    pos += 4;
    return true;
}

bool ByteReader::readU64(std::uint64_t& out)
{
    if (!take(8))
        return false;
    std::uint64_t value = 0;
    // Starts at the last byte, the most significant one, and shifts it up as the lower ones
    // follow.
    for (int i = 7; i >= 0; --i)
        value = value << 8 | data[pos + static_cast<std::size_t>(i)];
    out = value;
    pos += 8;
    return true;
}

bool ByteReader::readFloat(float& out)
{
    std::uint32_t bits = 0;
    if (!readU32(bits))
        return false;
    // Takes over the bit pattern without a numeric conversion, so NaN and infinity can come out
    // and callers have to test for them.
    out = std::bit_cast<float>(bits);
    return true;
}

bool ByteReader::readBytes(void* out, std::size_t count)
{
    if (!take(count))
        return false;
    // memcpy must not be given a null pointer even for zero bytes, and an empty reader may hold
    // one.
    if (count > 0)
        std::memcpy(out, data + pos, count);
    pos += count;
    return true;
}

bool ByteReader::readString(std::string& out, std::size_t maxLength)
{
    std::uint32_t length = 0;
    if (!readU32(length))
        return false;
    // An overlong string fails the whole reader, not just this call, because the position already
    // stands behind the length prefix and later reads would be out of step.
    if (length > maxLength || !take(length)) {
        ok = false;
        return false;
    }
    out.assign(reinterpret_cast<const char*>(data + pos), length);
    pos += length;
    return true;
}

bool ByteReader::skip(std::size_t count)
{
    if (!take(count))
        return false;
    pos += count;
    return true;
}

// Writers

void writeU32(Bytes& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void writeFloat(Bytes& out, float value)
{
    writeU32(out, std::bit_cast<std::uint32_t>(value));
}

// Stores the 64-bit pattern lowest byte first, the order readU64 expects.
void writeDouble(Bytes& out, double value)
{
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void writeBytes(Bytes& out, const void* bytes, std::size_t count)
{
    const auto* begin = static_cast<const std::uint8_t*>(bytes);
    if (count > 0)
        out.insert(out.end(), begin, begin + count);
}

// The length goes first as four bytes and no terminator follows, so the text may contain zero
// bytes. No limit applies here, but readString refuses text above its caller's maximum.
void writeString(Bytes& out, std::string_view text)
{
    writeU32(out, static_cast<std::uint32_t>(text.size()));
    writeBytes(out, text.data(), text.size());
}

// Blob and container

Bytes encodeStateBlob(std::uint32_t magic, std::uint32_t version, std::span<const StateChunk> chunks)
{
    Bytes out;
    writeU32(out, magic);
    writeU32(out, version);
    writeChunkContainer(out, chunks);
    return out;
}

// Each chunk costs 12 bytes of header plus its payload, so one chunk with 8 bytes makes a
// container of 4 + 4 + 12 + 8 = 28 bytes.
void writeChunkContainer(Bytes& out, std::span<const StateChunk> chunks)
{
    writeU32(out, kContainerTag);
    writeU32(out, static_cast<std::uint32_t>(chunks.size()));
    for (const StateChunk& chunk : chunks) {
        writeU32(out, chunk.id);
        writeU32(out, chunk.version);
        writeU32(out, static_cast<std::uint32_t>(chunk.bytes.size()));
        writeBytes(out, chunk.bytes.data(), chunk.bytes.size());
    }
}

// False means a wrong magic or a header cut short; chunks is then empty and version untouched.
// True says only that the header was read, and the chunk list may still be empty or incomplete.
bool decodeStateBlob(std::span<const std::uint8_t> bytes, std::uint32_t expectedMagic,
                     std::uint32_t& version, std::vector<StateChunk>& chunks)
{
    chunks.clear();
    ByteReader reader(bytes);
    std::uint32_t magic = 0;
    if (!reader.readU32(magic) || magic != expectedMagic)
        return false;
    std::uint32_t blobVersion = 0;
    if (!reader.readU32(blobVersion))
        return false;
    // Both header reads succeeded, so at least 8 bytes exist and the subspan below is valid.
    version = blobVersion;
    // A damaged container still hands back the chunks before the damage.
    parseChunkContainer(bytes.subspan(8), chunks);
    return true;
}

// Only a missing or wrong tag gives false. A container cut after the tag gives true with the
// chunks that were complete.
bool parseChunkContainer(std::span<const std::uint8_t> bytes, std::vector<StateChunk>& chunks)
{
    chunks.clear();
    ByteReader reader(bytes);
    std::uint32_t tag = 0;
    if (!reader.readU32(tag) || tag != kContainerTag)
        return false;
    std::uint32_t count = 0;
    if (!reader.readU32(count))
        return true;
    // Every chunk takes at least 12 bytes, so a count larger than that is a lie.
    const std::size_t limit = std::min<std::size_t>(count, kMaxChunks);
    // Memory is reserved for what the remaining bytes could hold, not for the claimed count: a
    // count of a million with 36 bytes left reserves at most 3 entries.
    chunks.reserve(std::min(limit, reader.remaining() / 12));
    for (std::size_t i = 0; i < limit; ++i) {
        StateChunk chunk;
        std::uint32_t length = 0;
        // The tests run left to right, so length is compared with what remains after the chunk
        // header. A chunk whose payload is cut is dropped whole.
        if (!reader.readU32(chunk.id) || !reader.readU32(chunk.version) || !reader.readU32(length) ||
            length > reader.remaining())
            break;
        chunk.bytes.assign(reader.data + reader.pos, reader.data + reader.pos + length);
        reader.skip(length);
        chunks.push_back(std::move(chunk));
    }
    return true;
}

// Returns the first match when an id occurs twice. The pointer leads into the caller's chunks and
// is good only as long as they stay in place.
const StateChunk* findChunk(std::span<const StateChunk> chunks, std::uint32_t id)
{
    for (const StateChunk& chunk : chunks)
        if (chunk.id == id)
            return &chunk;
    return nullptr;
}

// Parameter list

StateChunk makeParamListChunk(std::uint32_t id, std::uint32_t version, std::span<const ParamPair> pairs)
{
    StateChunk chunk{id, version, {}};
    writeParamList(chunk.bytes, pairs, {});
    return chunk;
}

// Two pairs with no trailer take 4 + 2 * 8 + 4 = 24 bytes; the trailer's length is written even
// when it is zero, and readParamList requires it.
void writeParamList(Bytes& out, std::span<const ParamPair> pairs, std::span<const std::uint8_t> trailer)
{
    writeU32(out, static_cast<std::uint32_t>(pairs.size()));
    for (const ParamPair& pair : pairs) {
        writeU32(out, pair.id);
        writeFloat(out, pair.value);
    }
    writeU32(out, static_cast<std::uint32_t>(trailer.size()));
    writeBytes(out, trailer.data(), trailer.size());
}

// On failure, pairs keeps the entries read before the cut. decodeProcessorState uses them, while
// decodePresetChunk throws them away.
bool readParamList(std::span<const std::uint8_t> payload, std::vector<ParamPair>& pairs, Bytes& trailer)
{
    pairs.clear();
    trailer.clear();
    ByteReader reader(payload);
    std::uint32_t count = 0;
    if (!reader.readU32(count) || count > kMaxParamPairs)
        return false;
    pairs.reserve(std::min<std::size_t>(count, reader.remaining() / 8));
    for (std::uint32_t i = 0; i < count; ++i) {
        ParamPair pair;
        if (!reader.readU32(pair.id) || !reader.readFloat(pair.value))
            return false;
        pairs.push_back(pair);
    }
    std::uint32_t length = 0;
    if (!reader.readU32(length) || length > reader.remaining())
        return false;
    trailer.assign(reader.data + reader.pos, reader.data + reader.pos + length);
    return true;
}

// Controller chunks

Bytes encodeUiSizeChunk(const UiSizeState& state)
{
    const UiSizeState s = sanitizeUiSize(state);
    Bytes out;
    writeU32(out, static_cast<std::uint32_t>(s.mode));
    // The scale is stored as a whole percentage. Rounding matters because 1.15 * 100.0 falls just
    // below 115 in floating point and a plain cast would store 114.
    writeU32(out, static_cast<std::uint32_t>(std::lround(s.scale * 100.0)));
    writeU32(out, static_cast<std::uint32_t>(s.width));
    writeU32(out, static_cast<std::uint32_t>(s.height));
    return out;
}

bool decodeUiSizeChunk(std::span<const std::uint8_t> payload, UiSizeState& state)
{
    ByteReader reader(payload);
    std::uint32_t mode = 0, percent = 0, width = 0, height = 0;
    if (!reader.readU32(mode) || !reader.readU32(percent) || !reader.readU32(width) || !reader.readU32(height))
        return false;
    if (mode != kUiModeAuto && mode != kUiModeFixed)
        return false;
    // Read as signed, values from 0x80000000 up turn negative and are refused below along with
    // zero, before any clamping could make them look usable.
    const auto signedPercent = static_cast<std::int32_t>(percent);
    const auto signedWidth = static_cast<std::int32_t>(width);
    const auto signedHeight = static_cast<std::int32_t>(height);
    if (signedPercent <= 0 || signedWidth <= 0 || signedHeight <= 0)
        return false;
    UiSizeState s;
    s.mode = static_cast<std::int32_t>(mode);
    const double scale = signedPercent * 0.01;
    // The mode decides which rule limits the scale, so it has to be validated first.
    s.scale = s.mode == kUiModeFixed ? sanitizeFixedScale(scale) : sanitizeAutoScale(scale);
    s.width = clampUiLength(signedWidth, kUiMinWidth, kUiMaxWidth);
    s.height = clampUiLength(signedHeight, kUiMinHeight, kUiMaxHeight);
    // Assigned only after all checks, so a refused chunk leaves the caller's state as it was.
    state = s;
    return true;
}

Bytes encodePresetChunk(std::string_view name, const std::map<std::uint32_t, double>& values)
{
    std::vector<ParamPair> pairs;
    pairs.reserve(values.size());
    // The map yields ascending ids, so equal presets give equal bytes. Values are narrowed to
    // float, the width of a stored pair.
    for (const auto& [id, value] : values)
        pairs.push_back({id, static_cast<float>(value)});
    Bytes out;
    writeString(out, name);
    writeParamList(out, pairs, {});
    return out;
}

// All or nothing: on failure pairs is empty and name keeps its old value. An empty name is
// refused, matching encodeControllerState, which writes no preset chunk without a name.
bool decodePresetChunk(std::span<const std::uint8_t> payload, std::string& name, std::vector<ParamPair>& pairs)
{
    pairs.clear();
    ByteReader reader(payload);
    std::string text;
    if (!reader.readString(text, kMaxPresetNameLength) || text.empty())
        return false;
    Bytes trailer;
    // After readString the position is the first byte behind the name, where the parameter list
    // begins.
    if (!readParamList(payload.subspan(reader.pos), pairs, trailer)) {
        pairs.clear();
        return false;
    }
    name = std::move(text);
    return true;
}

// Component states

std::optional<double> acceptedParamValue(const ParamPair& pair)
{
    // The finite test comes before the clamp, so NaN and infinity are rejected rather than turned
    // into a limit; a finite 1.5 is accepted as 1.0.
    if (!isKnownParamId(pair.id) || !std::isfinite(pair.value))
        return std::nullopt;
    return clampNormalized(static_cast<double>(pair.value));
}

std::vector<ParamPair> paramPairsFromStore(std::span<const float, kAutomatableParamCount> store)
{
    std::vector<ParamPair> pairs;
    pairs.reserve(kAutomatableParamCount);
    // Values are stored with their ids, not by position, so the slot layout may change without
    // breaking saved states.
    forEachParamId([&](ParamId id) { pairs.push_back({id, store[static_cast<std::size_t>(paramSlot(id))]}); });
    return pairs;
}

Bytes encodeProcessorState(std::span<const float, kAutomatableParamCount> store)
{
    const StateChunk chunk = makeParamListChunk(kParamChunkId, kChunkVersion, paramPairsFromStore(store));
    return encodeStateBlob(kProcessorMagic, kStateVersion, std::span(&chunk, 1));
}

// A blob without a parameter chunk still gives true, with no pairs. Ids and values come out as
// stored, neither checked nor clamped.
bool decodeProcessorState(std::span<const std::uint8_t> bytes, std::vector<ParamPair>& pairs)
{
    pairs.clear();
    std::uint32_t version = 0;
    std::vector<StateChunk> chunks;
    if (!decodeStateBlob(bytes, kProcessorMagic, version, chunks))
        return false;
    if (const StateChunk* chunk = findChunk(chunks, kParamChunkId)) {
        Bytes trailer;
        readParamList(chunk->bytes, pairs, trailer); // a cut list still gives its complete pairs
    }
    return true;
}

Bytes encodeControllerState(const UiSizeState& uiSize, std::int32_t displayMode, const CurrentPreset& preset)
{
    std::vector<StateChunk> chunks;
    chunks.push_back({kUiSizeChunkId, kChunkVersion, encodeUiSizeChunk(uiSize)});
    StateChunk view{kViewChunkId, kChunkVersion, {}};
    writeU32(view.bytes, static_cast<std::uint32_t>(displayMode));
    chunks.push_back(std::move(view));
    // An empty name means no current preset, and leaving the chunk out makes the decoder keep its
    // default for it.
    if (!preset.name.empty())
        chunks.push_back({kPresetChunkId, kChunkVersion, encodePresetChunk(preset.name, preset.values)});
    return encodeStateBlob(kControllerMagic, kStateVersion, chunks);
}

// Each part is decoded on its own, so a damaged one keeps its default while the others load.
// Chunks are found by id, which makes their order in the blob irrelevant.
ControllerStateContent decodeControllerState(std::span<const std::uint8_t> bytes)
{
    ControllerStateContent content;
    std::uint32_t version = 0;
    std::vector<StateChunk> chunks;
    if (!decodeStateBlob(bytes, kControllerMagic, version, chunks))
        return content;

    const StateChunk* preset = findChunk(chunks, kPresetChunkId);
    std::string name;
    std::vector<ParamPair> pairs;
    // The preset is taken only at the exact chunk version. Single pairs with an unregistered id or
    // a non-finite value are skipped, and for a repeated id the last value stays.
    if (preset != nullptr && preset->version == kChunkVersion && decodePresetChunk(preset->bytes, name, pairs)) {
        content.preset.name = std::move(name);
        for (const ParamPair& pair : pairs)
            if (isRegisteredParamId(pair.id) && std::isfinite(pair.value))
                content.preset.values[pair.id] = clampNormalized(static_cast<double>(pair.value));
    }

    if (const StateChunk* ui = findChunk(chunks, kUiSizeChunkId)) {
        UiSizeState state;
        if (decodeUiSizeChunk(ui->bytes, state))
            content.uiSize = state;
    }

    if (const StateChunk* view = findChunk(chunks, kViewChunkId)) {
        ByteReader reader(view->bytes);
        // Every stored mode other than 1 becomes 0; a chunk shorter than four bytes leaves the
        // default.
        std::uint32_t mode = 0;
        if (reader.readU32(mode))
            content.displayMode = mode == 1 ? 1 : 0;
    }
    return content;
}

} // namespace VarnossQZ
