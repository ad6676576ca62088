#pragma once
// Stereo delay by the lookahead time. A length change while running is a 10 ms smoothstep
// crossfade between the reads at the old and the new delay.

#include "engine/dsp_math.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace VarnossQZ {

// Delay of `ms` in samples, limited to the maximum (itself 0..1000 ms) and never below 0.
int lookaheadSamples(double sampleRate, double ms, double maxMs);

class LookaheadDelay {
public:
    LookaheadDelay();

    void prepare(double sampleRate, double maxMs);
    // At once before the first sample after a reset, afterwards through the crossfade.
    void setDelayMs(double ms);

    void process(double& left, double& right)
    {
        started = true;
        left_[static_cast<std::size_t>(writeIndex)] = left;
        right_[static_cast<std::size_t>(writeIndex)] = right;
        if (!fading && currentDelay == targetDelay) {
            const auto read = static_cast<std::size_t>((writeIndex - currentDelay) & mask);
            left = left_[read];
            right = right_[read];
        } else {
            if (!fading) {
                fading = true;
                fadeToDelay = targetDelay;
                fadeCount = 0;
            }
            fadeCount += 1;
            const double t = smoothstep(static_cast<double>(fadeCount) / crossfadeLength);
            const auto from = static_cast<std::size_t>((writeIndex - currentDelay) & mask);
            const auto to = static_cast<std::size_t>((writeIndex - fadeToDelay) & mask);
            left = (1.0 - t) * left_[from] + t * left_[to];
            right = (1.0 - t) * right_[from] + t * right_[to];
            if (fadeCount >= crossfadeLength) {
                currentDelay = fadeToDelay;
                fading = false;
            }
        }
        writeIndex = (writeIndex + 1) & mask;
    }

    // process() over n samples, from the inputs into the outputs (which may be the same arrays).
    void processBlock(const double* inLeft, const double* inRight, double* left, double* right, int n)
    {
        if (n <= 0) return;
        if (fading || currentDelay != targetDelay) {
            for (int i = 0; i < n; ++i) {
                left[i] = inLeft[i];
                right[i] = inRight[i];
                process(left[i], right[i]);
            }
            return;
        }
        started = true;
        double* l = left_.data();
        double* r = right_.data();
        const std::int64_t size = mask + 1;
        const std::int64_t d = currentDelay;
        if (n + d > size) {
            // The block would overwrite what it still has to read: one sample at a time.
            std::int64_t w = writeIndex;
            for (int i = 0; i < n; ++i) {
                l[w] = inLeft[i];
                r[w] = inRight[i];
                const std::int64_t read = (w - d) & mask;
                left[i] = l[read];
                right[i] = r[read];
                w = (w + 1) & mask;
            }
            writeIndex = w;
            return;
        }
        // The whole block goes into the ring, then the outputs come from `d` samples back.
        const std::int64_t w = writeIndex;
        const int firstWrite = static_cast<int>(std::min<std::int64_t>(n, size - w));
        std::copy(inLeft, inLeft + firstWrite, l + w);
        std::copy(inLeft + firstWrite, inLeft + n, l);
        std::copy(inRight, inRight + firstWrite, r + w);
        std::copy(inRight + firstWrite, inRight + n, r);
        const std::int64_t from = (w - d) & mask;
        const int firstRead = static_cast<int>(std::min<std::int64_t>(n, size - from));
        std::copy(l + from, l + from + firstRead, left);
        std::copy(l, l + (n - firstRead), left + firstRead);
        std::copy(r + from, r + from + firstRead, right);
        std::copy(r, r + (n - firstRead), right + firstRead);
        writeIndex = (w + n) & mask;
    }

    void reset();

    // The delay asked for, in samples, as reported for latency and hit timing.
    int reportedDelay() const { return targetDelay; }

private:
    std::vector<double> left_;
    std::vector<double> right_;
    std::int64_t mask = 0;
    std::int64_t writeIndex = 0;
    double sampleRate = 48000.0;
    double maxMs = 5.0;
    double delayMs = 0.0;
    std::int32_t crossfadeLength = 1;
    std::int32_t targetDelay = 0;
    std::int32_t currentDelay = 0;
    std::int32_t fadeToDelay = 0;
    std::int32_t fadeCount = 0;
    bool fading = false;
    bool started = false;
};

}  // namespace VarnossQZ
