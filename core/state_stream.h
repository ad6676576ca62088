#pragma once
// Moving a state blob between the host's stream and a byte buffer.

#include "core/state_format.h"
#include "sdk/vst3/ibstream.h"

namespace VarnossQZ {

inline constexpr Steinberg::int32 kStreamReadChunk = 4096;
inline constexpr int kStreamMaxReads = 256; // so at most 1 MiB is read

// Reads the stream until it ends, fails or the limit is reached.
Bytes readAllBytes(Steinberg::IBStream* stream);

// One write of all bytes: kResultOk only when the stream took every byte.
Steinberg::tresult writeAllBytes(Steinberg::IBStream* stream, const Bytes& bytes);

} // namespace VarnossQZ
