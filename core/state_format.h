#pragma once
// The chunked little-endian state of both components: the processor's blob (magic VQZ1, one
// PARM chunk with the 46 automatable values) and the controller's blob (magic VQZG with the
// editor size, the display mode and the current preset). Everything works on byte buffers;
// reading and writing the host's streams is the components' business.
//
// Readers are forgiving: a blob whose magic matches is taken and what can be read of it is
// used; nothing that comes in is trusted for a size or a count.

#include "core/current_preset.h"
#include "core/param_ids.h"
#include "core/ui_size_state.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace VarnossQZ {

using Bytes = std::vector<std::uint8_t>;

// The u32 of four characters, the first one most significant.
constexpr std::uint32_t fourCc(const char (&code)[5])
{
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

inline constexpr std::uint32_t kProcessorMagic = fourCc("VQZ1");
inline constexpr std::uint32_t kControllerMagic = fourCc("VQZG");
inline constexpr std::uint32_t kContainerTag = fourCc("VQZX");
inline constexpr std::uint32_t kParamChunkId = fourCc("PARM");
inline constexpr std::uint32_t kUiSizeChunkId = fourCc("UISZ");
inline constexpr std::uint32_t kViewChunkId = fourCc("VIEW");
inline constexpr std::uint32_t kPresetChunkId = fourCc("PRST");

inline constexpr std::uint32_t kStateVersion = 1;
inline constexpr std::uint32_t kChunkVersion = 1;
inline constexpr std::size_t kMaxChunks = 4096;
inline constexpr std::uint32_t kMaxParamPairs = 65536;
inline constexpr std::size_t kMaxPresetNameLength = 4096;
inline constexpr std::size_t kProcessorStateSize = 404;

// The four characters of a code, '?' for anything unprintable; for diagnostics.
std::string fourCcText(std::uint32_t code);

// A cursor over bytes it does not own. The first failed read clears `ok`; from then on every
// read fails and leaves its output untouched.
struct ByteReader {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    bool ok = true;

    ByteReader() = default;
    ByteReader(const std::uint8_t* bytes, std::size_t count) : data(bytes), size(count) {}
    explicit ByteReader(std::span<const std::uint8_t> bytes) : data(bytes.data()), size(bytes.size()) {}

    bool readU8(std::uint8_t& out);
    bool readU32(std::uint32_t& out);
    bool readU64(std::uint64_t& out);
    bool readFloat(float& out);
    bool readBytes(void* out, std::size_t count);
    // A u32 length, then that many bytes; fails when the length exceeds `maxLength` or runs
    // past the end.
    bool readString(std::string& out, std::size_t maxLength);
    bool skip(std::size_t count);
    std::size_t remaining() const { return size - pos; }

private:
    bool take(std::size_t count);
};

void writeU32(Bytes& out, std::uint32_t value);
void writeFloat(Bytes& out, float value);
void writeDouble(Bytes& out, double value);
void writeBytes(Bytes& out, const void* bytes, std::size_t count);
void writeString(Bytes& out, std::string_view text);

struct StateChunk {
    std::uint32_t id = 0;
    std::uint32_t version = 0;
    Bytes bytes;
};

struct ParamPair {
    std::uint32_t id = 0;
    float value = 0.0f;
};

// Blob and chunk container.
Bytes encodeStateBlob(std::uint32_t magic, std::uint32_t version, std::span<const StateChunk> chunks);
void writeChunkContainer(Bytes& out, std::span<const StateChunk> chunks);
// False for a short blob or another magic; otherwise true with the chunks that could be read.
bool decodeStateBlob(std::span<const std::uint8_t> bytes, std::uint32_t expectedMagic,
                     std::uint32_t& version, std::vector<StateChunk>& chunks);
bool parseChunkContainer(std::span<const std::uint8_t> bytes, std::vector<StateChunk>& chunks);
const StateChunk* findChunk(std::span<const StateChunk> chunks, std::uint32_t id);

// Parameter list: count, pairs, trailer length, trailer.
StateChunk makeParamListChunk(std::uint32_t id, std::uint32_t version, std::span<const ParamPair> pairs);
void writeParamList(Bytes& out, std::span<const ParamPair> pairs, std::span<const std::uint8_t> trailer);
// True only for a complete list; the pairs read before any damage are handed back either way.
bool readParamList(std::span<const std::uint8_t> payload, std::vector<ParamPair>& pairs, Bytes& trailer);

// Chunk payloads of the controller's blob.
Bytes encodeUiSizeChunk(const UiSizeState& state);
bool decodeUiSizeChunk(std::span<const std::uint8_t> payload, UiSizeState& state);
Bytes encodePresetChunk(std::string_view name, const std::map<std::uint32_t, double>& values);
// True for a non-empty name followed by a complete parameter list.
bool decodePresetChunk(std::span<const std::uint8_t> payload, std::string& name, std::vector<ParamPair>& pairs);

// The value a stored pair sets: for one of the 46 automatable ids and a finite value, the value
// clamped to 0..1; nothing otherwise.
std::optional<double> acceptedParamValue(const ParamPair& pair);

// Processor state. The store is indexed by paramSlot.
std::vector<ParamPair> paramPairsFromStore(std::span<const float, kAutomatableParamCount> store);
Bytes encodeProcessorState(std::span<const float, kAutomatableParamCount> store);
// False (apply nothing) for a short blob or another magic. Otherwise true with the pairs of the
// first PARM chunk as far as they could be read, unfiltered: apply them in order over the
// defaults, through acceptedParamValue.
bool decodeProcessorState(std::span<const std::uint8_t> bytes, std::vector<ParamPair>& pairs);

// Controller state.
Bytes encodeControllerState(const UiSizeState& uiSize, std::int32_t displayMode, const CurrentPreset& preset);

// What a controller blob restores. A field left empty keeps what the controller has; the
// current preset is always replaced (empty unless the blob carried a sound one).
struct ControllerStateContent {
    std::optional<UiSizeState> uiSize;
    std::optional<std::int32_t> displayMode;
    CurrentPreset preset;
};
ControllerStateContent decodeControllerState(std::span<const std::uint8_t> bytes);

} // namespace VarnossQZ
