#pragma once
// The value of every automatable parameter in the engine's own units: amounts and mix as
// fractions, times in ms, levels in dB, frequencies in Hz, list choices as indices and
// switches as flags. A default-constructed record holds the defaults of a new instance.

#include <cstdint>

struct BandSettings {
    double attack = 0.0;        // fraction -1..1
    double sustain = 0.0;       // fraction -1..1
    double attackTime = 10.0;   // ms 1..50
    double sustainTime = 200.0; // ms 20..2000
};

struct ShaperSettings {
    double attack = 0.0;          // fraction -1..1
    double sustain = 0.0;         // fraction -1..1
    double attackTime = 10.0;     // ms 1..50
    double sustainTime = 200.0;   // ms 20..2000
    double threshold = -80.0;     // dB -80..0
    double lookahead = 0.0;       // ms 0..5
    bool stereoLink = true;
    std::int32_t detectFilter = 0; // 0 Off, 1 HP, 2 LP, 3 BP
    double detectFreq = 1000.0;   // Hz 20..20000
    double detectQ = 1.0;         // 0.5..10
    std::int32_t scope = 0;       // 0 Full, 1 Band, 2 High, 3 Low
    double scopeFreq = 4000.0;    // Hz 20..20000
    double scopeQ = 1.0;          // 0.5..10
    bool scopeLink = true;
    double mix = 1.0;             // fraction 0..1
    double output = 0.0;          // dB -24..24
    std::int32_t clip = 1;        // 0 Off, 1 Soft, 2 Hard
    double ceiling = 0.0;         // dB -24..0
    bool bypass = false;
    bool multiband = false;
    std::int32_t mbBands = 3;     // 2..4
    std::int32_t mbPhase = 0;     // 0 minimum phase, 1 linear phase
    double crossover1 = 200.0;    // Hz 20..20000
    double crossover2 = 2000.0;   // Hz 20..20000
    double crossover3 = 8000.0;   // Hz 20..20000
    BandSettings bands[4];        // band 0 (lowest) first
    bool spectral = false;
    double transient = 0.0;       // dB -24..24
    double tonal = 0.0;           // dB -24..24
    double sensitivity = 0.0;     // dB -12..12
    std::int32_t quality = 1;     // 0 Fast, 1 Normal, 2 High
};
