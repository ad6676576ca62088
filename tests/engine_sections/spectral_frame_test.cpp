// The spectral frame's loops give, in SSE2 and in AVX, the bits of their plain one-value-at-a-time
// forms, for lengths that leave every remainder after the lanes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/processor_features.h"
#include "engine/spectral_frame.h"
#include "engine/spectral_medians.h"
#include "section_signals.h"

namespace VarnossQZ {
namespace {

// Compares the frame loops, by the bytes of their float results, with scalar formulas written out
// in the tests. randomValues() makes repeatable input, and instructionSets() gives the SSE2 form
// and, where the processor has it, the AVX form. Because bits are compared, the scalar formulas
// must group products and sums as the loops do: regrouped floats round differently. The last test
// compares two routes through the engine's own functions instead.
std::vector<bool> instructionSets()
{
    std::vector<bool> wide{false};
    if (processorHasAvx())
        wide.push_back(true);
    return wide;
}

std::vector<float> randomValues(int count, unsigned seed, bool positive = false)
{
    std::vector<float> v(static_cast<std::size_t>(count));
    for (float& x : v) {
        const double r = noise(seed);
        x = static_cast<float>(positive ? std::fabs(r) : r);
    }
    return v;
}

// memcmp must not be given a null pointer even for zero bytes, and an empty vector's data() may be
// null, so the empty case ends before the call.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0);
}

// The spectrum is packed into 2 * half floats: the two purely real bins, 0 and half, share the
// first pair, and the others keep real and imaginary parts side by side. With half = 8, bin 3 is
// s[6] and s[7], and bin 8 is s[1].
float magnitudeSquared(const std::vector<float>& s, int bin, int half)
{
    if (bin == 0)
        return s[0] * s[0];
    if (bin == half)
        return s[1] * s[1];
    return s[2 * bin] * s[2 * bin] + s[2 * bin + 1] * s[2 * bin + 1];
}

// Half sizes of ordered spectra: bins 1 .. half - 1 leave every remainder after four and eight.
const int kHalves[] = {8, 16, 21, 30, 256, 1027};

TEST(SpectralFrame, MagnitudesOfOneAndOfTwoSpectra)
{
    for (bool wide : instructionSets()) {
        for (int half : kHalves) {
            const std::vector<float> left = randomValues(2 * half, 3u + half), right = randomValues(2 * half, 5u + half);
            std::vector<float> one(half + 1), two(half + 1), expectedOne(half + 1), expectedTwo(half + 1);
            // A null second spectrum selects the magnitude of one channel; with two, the powers
            // are summed before the root.
            frameMagnitudes(left.data(), nullptr, half, one.data(), wide);
            frameMagnitudes(left.data(), right.data(), half, two.data(), wide);
            for (int k = 0; k <= half; ++k) {
                expectedOne[k] = std::sqrt(magnitudeSquared(left, k, half));
                expectedTwo[k] = std::sqrt(magnitudeSquared(left, k, half) + magnitudeSquared(right, k, half));
            }
            EXPECT_TRUE(sameBits(one, expectedOne)) << "half " << half << (wide ? " AVX" : " SSE2");
            EXPECT_TRUE(sameBits(two, expectedTwo)) << "half " << half << (wide ? " AVX" : " SSE2");
        }
    }
}

TEST(SpectralFrame, BinGainsAndWindowing)
{
    for (bool wide : instructionSets()) {
        for (int half : kHalves) {
            const int n = 2 * half;
            const std::vector<float> spectrum = randomValues(n, 7u + half), gains = randomValues(half + 1, 9u + half, true);
            std::vector<float> out(n), expected(n);
            applyBinGains(spectrum.data(), gains.data(), half, out.data(), wide);
            expected[0] = spectrum[0] * gains[0];
            // Slot 1 holds bin half, so it takes the last of the half + 1 gains, not gains[1].
            expected[1] = spectrum[1] * gains[half];
            for (int k = 1; k < half; ++k) {
                expected[2 * k] = spectrum[2 * k] * gains[k];
                expected[2 * k + 1] = spectrum[2 * k + 1] * gains[k];
            }
            EXPECT_TRUE(sameBits(out, expected)) << "half " << half << (wide ? " AVX" : " SSE2");

            // Windowing with any split of the ring: every count.
            const std::vector<float> window = randomValues(n, 11u + half, true);
            // The smallest n is 16, so 9 and n - 3 = 13 stay inside the buffers.
            for (int count : {0, 1, 5, 9, n - 3, n}) {
                std::vector<float> product(count), direct(count);
                multiplyFrame(spectrum.data(), window.data(), product.data(), count, wide);
                for (int i = 0; i < count; ++i)
                    direct[i] = spectrum[i] * window[i];
                EXPECT_TRUE(sameBits(product, direct)) << "count " << count << (wide ? " AVX" : " SSE2");
            }
        }
    }
}

TEST(SpectralFrame, OverlapAddAndMasks)
{
    for (bool wide : instructionSets()) {
        for (int count : {8, 64, 2048}) {
            const std::vector<float> window = randomValues(count, 13u, true), frame = randomValues(count, 17u);
            // The sum starts from noise instead of zeros, so a loop that overwrites instead of
            // adding would show.
            std::vector<float> sum = randomValues(count, 19u), expected = sum;
            overlapAdd(window.data(), frame.data(), 0.37f, sum.data(), count, wide);
            for (int i = 0; i < count; ++i)
                expected[i] = expected[i] + window[i] * frame[i] * 0.37f;
            EXPECT_TRUE(sameBits(sum, expected)) << "count " << count << (wide ? " AVX" : " SSE2");
        }
        const MaskGains g{2.5f, 0.7f, 1.9f};
        for (int bins : {1, 7, 12, 15, 1025}) {
            std::vector<float> tonal = randomValues(bins, 23u, true), transient = randomValues(bins, 29u, true);
            tonal[0] = transient[0] = 0.0f;  // nothing in the bin: no mask
            // Squared, 1e-17 gives 1e-34; even weighted by 2.5, the sum is at most 3.5e-34, under
            // the floor of 1e-30, so the mask is 0 although the power is not.
            if (bins > 3)
                tonal[3] = transient[3] = 1e-17f;  // below the floor of the summed power
            std::vector<float> masks(bins), gains(bins), expectedMasks(bins), expectedGains(bins);
            masksAndGains(tonal.data(), transient.data(), bins, g, masks.data(), gains.data(), wide);
            for (int j = 0; j < bins; ++j) {
                const float h = tonal[j], p = transient[j];
                // The mask is the transient share of the power: h = 0.1 and p = 0.3 with a
                // sensitivity of 1 give e = 0.1 and a mask of 0.9. The gain then runs from g.tonal
                // at mask 0 to g.transient at mask 1.
                const float e = h * g.sensitivity * h + p * p;
                expectedMasks[j] = e > 1e-30f ? p * p / e : 0.0f;
                expectedGains[j] = g.tonal + (g.transient - g.tonal) * expectedMasks[j];
            }
            EXPECT_TRUE(sameBits(masks, expectedMasks)) << "bins " << bins << (wide ? " AVX" : " SSE2");
            EXPECT_TRUE(sameBits(gains, expectedGains)) << "bins " << bins << (wide ? " AVX" : " SSE2");
        }
    }
}

// Completing the nine-frame medians on the way gives the bits of completing them first, also for
// ties, values outside the bounds and values that are not numbers.
TEST(SpectralFrame, MasksFromBoundsAreThoseOfTheCompletedMedians)
{
    const MaskGains g{0.4f, 1.3f, 0.2f};
    for (bool wide : instructionSets()) {
        for (int bins : {1, 3, 4, 7, 12, 17, 1025}) {
            std::vector<float> lower = randomValues(bins, 31u, true), upper = randomValues(bins, 37u, true);
            std::vector<float> x = randomValues(bins, 41u, true);
            const std::vector<float> transient = randomValues(bins, 43u, true);
            // The swap restores lower <= upper, which independent noise does not give; then some x
            // are tied to one bound or to both. NaN is set last and so wins over a tie, as at bin
            // 36, and the last bin gets one so that the leftover after the lanes meets it too.
            for (int j = 0; j < bins; ++j) {
                if (upper[j] < lower[j])
                    std::swap(lower[j], upper[j]);
                if (j % 5 == 1)
                    x[j] = lower[j];
                if (j % 7 == 2)
                    x[j] = upper[j] = lower[j];
                if (j % 11 == 3 || j == bins - 1)
                    x[j] = NAN;
            }
            std::vector<float> tonal(bins), masks(bins), gains(bins), expectedMasks(bins), expectedGains(bins);
            // The median of nine is the ninth value clamped between the fourth and fifth of the
            // other eight. This route writes that median out first, as the reference for the
            // combined call.
            completeTimeMedians(lower.data(), upper.data(), x.data(), bins, tonal.data());
            masksAndGains(tonal.data(), transient.data(), bins, g, expectedMasks.data(), expectedGains.data(), wide);
            boundedMasksAndGains(lower.data(), upper.data(), x.data(), transient.data(), bins, g, masks.data(),
                                 gains.data(), wide);
            EXPECT_TRUE(sameBits(masks, expectedMasks)) << "bins " << bins << (wide ? " AVX" : " SSE2");
            EXPECT_TRUE(sameBits(gains, expectedGains)) << "bins " << bins << (wide ? " AVX" : " SSE2");
        }
    }
}

}  // namespace
}  // namespace VarnossQZ
