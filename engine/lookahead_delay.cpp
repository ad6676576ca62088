/*
 * Turns a lookahead in milliseconds into a delay in samples and sizes a left and a right ring to
 * hold the longest one. prepare allocates and ends with reset, which empties the rings and adopts
 * the target delay.
 */
#include "engine/lookahead_delay.h"

#include <algorithm>
#include <cmath>

namespace VarnossQZ {

namespace {

// lround of a sample count: 0 when not positive, at most 1e8.
int sampleCount(double samples)
{
    // Written as a negation so that NaN gives 0 too.
    if (!(samples > 0.0)) return 0;
    return static_cast<int>(std::llround(std::min(samples, 1e8)));
}

}  // namespace

int lookaheadSamples(double sampleRate, double ms, double maxMs)
{
    const double rate = sanitiseSampleRate(sampleRate);
    const int limit = sampleCount(clampNanLow(maxMs, 0.0, 1000.0) * rate * 0.001);
    const int n = sampleCount(ms * rate * 0.001);
    return std::max(0, std::min(n, limit));
}

LookaheadDelay::LookaheadDelay() { prepare(48000.0, 5.0); }

void LookaheadDelay::prepare(double rate, double maximumMs)
{
    sampleRate = sanitiseSampleRate(rate);
    maxMs = clampNanLow(maximumMs, 0.0, 1000.0);
    const int longest = sampleCount(maxMs * sampleRate * 0.001);
    // The size must exceed the longest delay and be a power of two for mask: 5 ms at 48 kHz is 240
    // samples, hence 256 and a mask of 255.
    std::int64_t size = 1;
    while (size <= longest) size <<= 1;
    left_.assign(static_cast<std::size_t>(size), 0.0);
    right_.assign(static_cast<std::size_t>(size), 0.0);
    mask = size - 1;
    crossfadeLength = std::max(1, roundToInt(0.01 * sampleRate, 1, kMaxInt));
    targetDelay = lookaheadSamples(sampleRate, delayMs, maxMs);
    reset();
}

void LookaheadDelay::setDelayMs(double ms)
{
    delayMs = ms;
    targetDelay = lookaheadSamples(sampleRate, ms, maxMs);
    // Before started is set, the new delay applies at once.
    if (!started) {
        currentDelay = targetDelay;
        fading = false;
    }
}

void LookaheadDelay::reset()
{
    std::fill(left_.begin(), left_.end(), 0.0);
    std::fill(right_.begin(), right_.end(), 0.0);
    writeIndex = 0;
    fading = false;
    started = false;
    fadeCount = 0;
    currentDelay = fadeToDelay = targetDelay;
}

}  // namespace VarnossQZ
