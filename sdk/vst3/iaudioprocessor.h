/*
 * Defines the records and interfaces through which a host configures an audio processor and hands
 * it blocks. A ProcessSetup fixes mode, sample size, largest block and rate before processing;
 * each process call then receives one ProcessData, which points at the audio buses, parameter
 * changes, events and context for that block. The records cross the binary boundary, so their
 * layouts are pinned by the assertions below them.
 */
#pragma once
// Audio processing: bus arrangements, set-up and the process call.

#include "sdk/vst3/icomponent.h"
#include "sdk/vst3/ievents.h"
#include "sdk/vst3/iparameterchanges.h"
#include "sdk/vst3/iprocesscontext.h"

namespace Steinberg::Vst {

enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };

inline constexpr uint32 kNoTail = 0;
// A marker rather than a length: test for it before doing arithmetic with a tail.
inline constexpr uint32 kInfiniteTail = kMaxInt32u;

struct ProcessSetup {
    int32 processMode = kRealtime;
    int32 symbolicSampleSize = kSample32;
    int32 maxSamplesPerBlock = 0;
    SampleRate sampleRate = 0;
};

struct AudioBusBuffers {
    int32 numChannels = 0;
    // For a stereo bus, 3 marks both channels silent.
    uint64 silenceFlags = 0; // bit n: channel n is all zeros
    // Both members share one pointer slot. The symbolicSampleSize of the ProcessData tells which
    // to read: channelBuffers32 for kSample32, channelBuffers64 for kSample64.
    union {
        Sample32** channelBuffers32 = nullptr;
        Sample64** channelBuffers64;
    };
};

struct ProcessData {
    int32 processMode = kRealtime;
    int32 symbolicSampleSize = kSample32;
    int32 numSamples = 0; // may be 0: a parameter flush
    int32 numInputs = 0;
    int32 numOutputs = 0;
    // numInputs and numOutputs give the lengths of these two arrays.
    AudioBusBuffers* inputs = nullptr;
    AudioBusBuffers* outputs = nullptr;
    IParameterChanges* inputParameterChanges = nullptr;
    IParameterChanges* outputParameterChanges = nullptr;
    IEventList* inputEvents = nullptr;
    IEventList* outputEvents = nullptr;
    ProcessContext* processContext = nullptr;
};

// Three int32 fields take 12 bytes; four bytes of padding then align sampleRate at 16.
static_assert(sizeof(ProcessSetup) == 24 && alignof(ProcessSetup) == 8);
static_assert(offsetof(ProcessSetup, symbolicSampleSize) == 4 && offsetof(ProcessSetup, maxSamplesPerBlock) == 8 &&
              offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24 && alignof(AudioBusBuffers) == 8);
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8 && offsetof(AudioBusBuffers, channelBuffers32) == 16 &&
              offsetof(AudioBusBuffers, channelBuffers64) == 16);
// Five int32 fields end at 20, padding moves the first pointer to 24, and seven 8-byte pointers
// end at 80. The figures hold only with 64-bit pointers.
static_assert(sizeof(ProcessData) == 80 && alignof(ProcessData) == 8);
static_assert(offsetof(ProcessData, symbolicSampleSize) == 4 && offsetof(ProcessData, numSamples) == 8 &&
              offsetof(ProcessData, numInputs) == 12 && offsetof(ProcessData, numOutputs) == 16 &&
              offsetof(ProcessData, inputs) == 24 && offsetof(ProcessData, outputs) == 32 &&
              offsetof(ProcessData, inputParameterChanges) == 40 &&
              offsetof(ProcessData, outputParameterChanges) == 48 && offsetof(ProcessData, inputEvents) == 56 &&
              offsetof(ProcessData, outputEvents) == 64 && offsetof(ProcessData, processContext) == 72);

class IAudioProcessor : public FUnknown {
public:
    virtual tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                  SpeakerArrangement* outputs, int32 numOuts) = 0;
    virtual tresult PLUGIN_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 PLUGIN_API getLatencySamples() = 0;
    virtual tresult PLUGIN_API setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult PLUGIN_API setProcessing(TBool state) = 0;
    virtual tresult PLUGIN_API process(ProcessData& data) = 0;
    virtual uint32 PLUGIN_API getTailSamples() = 0;

    static constexpr Uid iid = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
};

// A separate interface, asked for through queryInterface, so the method table of IAudioProcessor
// does not depend on it.
class IProcessContextRequirements : public FUnknown {
public:
    // Single bits to be combined: tempo and time signature together give 64 + 128 = 192.
    enum Flags : uint32 {
        kNeedSystemTime = 1 << 0,
        kNeedContinousTimeSamples = 1 << 1,
        kNeedProjectTimeMusic = 1 << 2,
        kNeedBarPositionMusic = 1 << 3,
        kNeedCycleMusic = 1 << 4,
        kNeedSamplesToNextClock = 1 << 5,
        kNeedTempo = 1 << 6,
        kNeedTimeSignature = 1 << 7,
        kNeedChord = 1 << 8,
        kNeedFrameRate = 1 << 9,
        kNeedTransportState = 1 << 10
    };

    virtual uint32 PLUGIN_API getProcessContextRequirements() = 0;

    static constexpr Uid iid = makeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
};

} // namespace Steinberg::Vst
