/*
 * Carries the host's transport state as plain data. Readers test the bits in state before using
 * the optional fields, since the zero defaults don't tell an unset field from a real zero. The
 * asserts pin sizes and offsets because the structure is shared across a binary boundary.
 */
#pragma once
// Transport and tempo information passed with each processing block.

#include "sdk/vst3/types.h"

namespace Steinberg::Vst {

struct Chord {
    // The masks split 16 bits into twelve low bits and four reserved high ones. The cast is needed
    // because 0xF000 is 61440, beyond int16; it becomes -4096.
    enum Masks : int16 { kChordMask = 0x0FFF, kReservedMask = static_cast<int16>(0xF000) };

    uint8 keyNote = 0;
    uint8 rootNote = 0;
    int16 chordMask = 0;
};

struct FrameRate {
    enum FrameRateFlags : uint32 { kPullDownRate = 1 << 0, kDropRate = 1 << 1 };

    uint32 framesPerSecond = 0;
    uint32 flags = 0;
};

struct ProcessContext {
    // Bits 1 to 3 describe the transport and the bits from 8 up mark valid fields. The gaps are
    // part of the layout, so don't renumber. A state of 0x402 means playing with a valid tempo.
    // sampleRate and projectTimeSamples have no validity bit.
    enum StatesAndFlags : uint32 {
        kPlaying = 1 << 1,
        kCycleActive = 1 << 2,
        kRecording = 1 << 3,
        kSystemTimeValid = 1 << 8,
        kProjectTimeMusicValid = 1 << 9,
        kTempoValid = 1 << 10,
        kBarPositionValid = 1 << 11,
        kCycleValid = 1 << 12,
        kTimeSigValid = 1 << 13,
        kSmpteValid = 1 << 14,
        kClockValid = 1 << 15,
        kContTimeValid = 1 << 17,
        kChordValid = 1 << 18
    };

    // Four bytes of padding follow, which puts the double at offset 8.
    uint32 state = 0;
    double sampleRate = 0;
    TSamples projectTimeSamples = 0;
    int64 systemTime = 0;
    TSamples continousTimeSamples = 0;
    TQuarterNotes projectTimeMusic = 0;
    TQuarterNotes barPositionMusic = 0;
    TQuarterNotes cycleStartMusic = 0;
    TQuarterNotes cycleEndMusic = 0;
    double tempo = 0;
    int32 timeSigNumerator = 0;
    // Starts at zero, so check kTimeSigValid before dividing by it.
    int32 timeSigDenominator = 0;
    Chord chord;
    int32 smpteOffsetSubframes = 0;
    FrameRate frameRate;
    int32 samplesToNextClock = 0;
};

static_assert(sizeof(Chord) == 4 && offsetof(Chord, chordMask) == 2);
static_assert(sizeof(FrameRate) == 8 && offsetof(FrameRate, flags) == 4);
static_assert(sizeof(ProcessContext) == 112 && alignof(ProcessContext) == 8);
static_assert(offsetof(ProcessContext, sampleRate) == 8 && offsetof(ProcessContext, projectTimeSamples) == 16 &&
              offsetof(ProcessContext, systemTime) == 24 && offsetof(ProcessContext, continousTimeSamples) == 32 &&
              offsetof(ProcessContext, projectTimeMusic) == 40 && offsetof(ProcessContext, barPositionMusic) == 48 &&
              offsetof(ProcessContext, cycleStartMusic) == 56 && offsetof(ProcessContext, cycleEndMusic) == 64 &&
              offsetof(ProcessContext, tempo) == 72 && offsetof(ProcessContext, timeSigNumerator) == 80 &&
              offsetof(ProcessContext, timeSigDenominator) == 84 && offsetof(ProcessContext, chord) == 88 &&
              offsetof(ProcessContext, smpteOffsetSubframes) == 92 && offsetof(ProcessContext, frameRate) == 96 &&
              offsetof(ProcessContext, samplesToNextClock) == 104);

} // namespace Steinberg::Vst
