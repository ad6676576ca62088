// The splitter's median filters pick exactly the value a sort picks, for every width the
// sample rates give and at the ends of the spectrum.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/processor_features.h"
#include "engine/spectral_medians.h"

namespace VarnossQZ {
namespace {

// Magnitude-like values with many ties and zeros, so a selection that picks a neighbour of the
// median shows.
std::vector<float> values(int count, unsigned seed)
{
    std::vector<float> v(static_cast<std::size_t>(count));
    for (auto& x : v) {
        seed = seed * 1664525u + 1013904223u;
        const unsigned r = seed >> 20;
        x = r % 7 == 0 ? 0.0f : static_cast<float>(r % 37) * 0.125f + (r % 5 == 0 ? 1e-7f : 0.0f);
    }
    return v;
}

float sortedMiddle(std::vector<float> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::vector<bool> instructionSets()
{
    std::vector<bool> wide{false};
    if (processorHasAvx())
        wide.push_back(true);
    return wide;
}

// Counts that leave every remainder after eight and four bins, in SSE2 and AVX.
TEST(SpectralMedians, NineFrameMedianIsTheSortedMiddle)
{
    for (bool wide : instructionSets()) {
        for (int count : {1, 3, 4, 5, 12, 17, 23, 1025}) {
            std::vector<float> data[kTimeMedianRows];
            const float* rows[kTimeMedianRows];
            for (int r = 0; r < kTimeMedianRows; ++r) {
                data[r] = values(count, 11u + 7u * static_cast<unsigned>(r));
                rows[r] = data[r].data();
            }
            std::vector<float> direct(static_cast<std::size_t>(count));
            timeMedians(rows, count, direct.data(), wide);

            std::vector<float> lower(direct.size()), upper(direct.size()), completed(direct.size());
            for (int skipped = 0; skipped < kTimeMedianRows; ++skipped) {
                timeMedianBounds(rows, skipped, count, lower.data(), upper.data(), wide);
                completeTimeMedians(lower.data(), upper.data(), rows[skipped], count, completed.data());
                for (int j = 0; j < count; ++j) {
                    std::vector<float> column;
                    for (int r = 0; r < kTimeMedianRows; ++r)
                        column.push_back(rows[r][j]);
                    const float expected = sortedMiddle(column);
                    ASSERT_EQ(direct[j], expected) << "count " << count << " bin " << j << (wide ? " AVX" : " SSE2");
                    ASSERT_EQ(completed[j], expected)
                        << "count " << count << " skipped " << skipped << " bin " << j << (wide ? " AVX" : " SSE2");
                }
            }
        }
    }
}

// Widths from 0 up past what the registers and the lanes hold (the wide path of low sample
// rates), spectra shorter than one window and just long enough for the lanes, in SSE2 and AVX,
// with a work area at any float alignment.
TEST(SpectralMedians, RunningMedianIsTheSortedMiddleOfTheCutWindow)
{
    for (int halfWidth : {0, 1, 2, 3, 5, 11, 12, 16, 31, 32, 45}) {
        const int whole = 2 * halfWidth + 1;
        for (int count : {1, 2, 6, 24, 129, 513, 1025, whole + 31, whole + 32, whole + 63, whole + 64, whole + 67}) {
            const std::vector<float> v = values(count, 5u + static_cast<unsigned>(halfWidth * 131 + count));
            for (bool wide : instructionSets()) {
                std::vector<float> out(static_cast<std::size_t>(count)),
                    scratch(static_cast<std::size_t>(runningMedianScratch(count) + 1));
                runningMedians(v.data(), count, halfWidth, out.data(), scratch.data() + 1, wide);
                for (int j = 0; j < count; ++j) {
                    const int lo = std::max(0, j - halfWidth);
                    const int hi = std::min(count - 1, j + halfWidth);
                    const float expected = sortedMiddle(std::vector<float>(v.begin() + lo, v.begin() + hi + 1));
                    ASSERT_EQ(out[j], expected) << "half width " << halfWidth << " count " << count << " bin " << j
                                                << (wide ? " AVX" : " SSE2");
                }
            }
        }
    }
}

// A window wider than the spectrum holds all of it wherever it is centred.
TEST(SpectralMedians, HugeHalfWidthTakesTheWholeSpectrum)
{
    const std::vector<float> v = values(129, 77u);
    const float expected = sortedMiddle(v);
    for (bool wide : instructionSets()) {
        std::vector<float> out(v.size()), scratch(static_cast<std::size_t>(runningMedianScratch(129)));
        runningMedians(v.data(), 129, 1 << 30, out.data(), scratch.data(), wide);
        for (float m : out)
            ASSERT_EQ(m, expected);
    }
}

}  // namespace
}  // namespace VarnossQZ
