/*
 * Checks SlidingMaximum, which returns the largest of the last so many values pushed, against a
 * slow reference and against short sequences worked out by hand. The reference keeps the whole
 * history and searches it again at each push, so it is simple enough to judge the faster class by.
 * prepare sets the capacity and clears the window, and setLength then picks a length from 1 up to
 * that capacity. Further tests cover resetting, copying the state and pushing in blocks.
 */
#include "engine/sliding_maximum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "block_signals.h"

namespace {

using VarnossQZ::SlidingMaximum;

// Brute-force reference. After the window grows it can only know values that were still in the
// old window, so the reference starts no earlier than that point.
struct ReferenceMaximum {
    std::vector<double> history;
    // First index that may still count. It never moves back, because values dropped from a shorter
    // window cannot return.
    std::size_t horizon = 0;
    int length = 1;

    void setLength(int n, int capacity)
    {
        const int next = std::clamp(n, 1, capacity);
        // With a length of 3 and ten values pushed, growing the window sets the horizon to 7, so
        // only values 7 to 9 and later ones count. If no more values than the old length have been
        // pushed, nothing has been dropped and the horizon stays.
        if (next > length && history.size() > static_cast<std::size_t>(length)) {
            horizon = std::max(horizon, history.size() - static_cast<std::size_t>(length));
        }
        length = next;
    }

    double push(double x)
    {
        history.push_back(x);
        const std::size_t end = history.size();
        std::size_t start = end > static_cast<std::size_t>(length) ? end - static_cast<std::size_t>(length) : 0;
        // The horizon is never past the value just pushed, so the range searched always holds at
        // least that one.
        start = std::max(start, horizon);
        return *std::max_element(history.begin() + static_cast<std::ptrdiff_t>(start), history.end());
    }
};

TEST(SlidingMaximum, MatchesBruteForceOnRandomDataWithLengthChanges)
{
    const int capacity = 300;
    SlidingMaximum window;
    window.prepare(capacity);
    ReferenceMaximum reference;
    window.setLength(1);
    blocktest::Noise g{7u};
    // Starting at zero makes the first pass choose a length before anything is pushed.
    int untilChange = 0;
    for (int i = 0; i < 30000; ++i) {
        if (--untilChange <= 0) {
            // Lengths beyond the capacity and below 1 are clamped.
            const int n = static_cast<int>((g.next() * 0.5 + 0.5) * (capacity + 40)) - 20;
            // Both sides get the unclamped length and limit it themselves; the comparison of
            // lengths below checks that they agree.
            window.setLength(n);
            reference.setLength(n, capacity);
            ASSERT_EQ(window.length(), reference.length);
            untilChange = 1 + static_cast<int>((g.next() * 0.5 + 0.5) * 400);
        }
        // Coarse values make ties frequent.
        const double x = std::round(g.next() * 8.0);
        ASSERT_EQ(window.push(x), reference.push(x)) << "sample " << i;
    }
}

TEST(SlidingMaximum, NewerOfEqualPeaksHoldsTheMaximum)
{
    SlidingMaximum window;
    window.prepare(16);
    window.setLength(5);
    const double input[] = {1, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    // The 1 at index 3 stays in a window of five up to index 7. If the older 1 at index 0 were
    // kept in its place, the maximum would drop to 0 at index 5 already.
    const double expected[] = {1, 1, 1, 1, 1, 1, 1, 1, 0, 0};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(window.push(input[i]), expected[i]) << i;
}

TEST(SlidingMaximum, LengthOneReturnsTheValueJustPushed)
{
    SlidingMaximum window;
    window.prepare(8);
    window.setLength(1);
    for (double x : {3.0, 1.0, 2.0, 0.0, 5.0}) EXPECT_EQ(window.push(x), x);
}

TEST(SlidingMaximum, PrepareClampsTheLengthAndClears)
{
    SlidingMaximum window;
    window.prepare(500);
    window.setLength(480);
    window.push(9.0);
    window.prepare(100);
    EXPECT_EQ(window.capacity(), 100);
    // The length of 480 no longer fits and is cut to the new capacity. The 9.0 pushed before must
    // be gone, or the next push would return it.
    EXPECT_EQ(window.length(), 100);
    EXPECT_EQ(window.push(1.0), 1.0);

    window.prepare(0);
    EXPECT_EQ(window.capacity(), 1);
    EXPECT_EQ(window.length(), 1);
}

TEST(SlidingMaximum, ResetForgetsThePast)
{
    SlidingMaximum window;
    window.prepare(16);
    window.setLength(10);
    window.push(5.0);
    window.reset();
    EXPECT_EQ(window.push(1.0), 1.0);
}

TEST(SlidingMaximum, CopyStateContinuesIdentically)
{
    SlidingMaximum a;
    SlidingMaximum b;
    a.prepare(64);
    b.prepare(64);
    a.setLength(40);
    // The different length shows that copying the state brings the length along as well as the
    // values.
    b.setLength(3);
    const std::vector<double> x = blocktest::noise(500, 1.0, 3u);
    for (int i = 0; i < 200; ++i) a.push(x[static_cast<std::size_t>(i)]);
    b.copyStateFrom(a);
    EXPECT_EQ(b.length(), 40);
    for (std::size_t i = 200; i < x.size(); ++i) ASSERT_EQ(a.push(x[i]), b.push(x[i]));
}

TEST(SlidingMaximum, CopyStateBetweenDifferentRingsDoesNothing)
{
    SlidingMaximum a;
    SlidingMaximum b;
    a.prepare(64);
    b.prepare(600);
    a.setLength(40);
    b.setLength(5);
    a.push(7.0);
    b.push(1.0);
    // The capacities 64 and 600 give rings of different size, so the copy is refused as a whole: b
    // keeps its length of 5 and its own 1.0, and the 7.0 does not appear.
    b.copyStateFrom(a);
    EXPECT_EQ(b.length(), 5);
    EXPECT_EQ(b.push(0.0), 1.0);
}

// Blocks of any size, strided values and results, across block ends and length changes:
// exactly what push gives value by value.
TEST(SlidingMaximum, PushBlockIsPushValueByValue)
{
    const std::vector<double> x = blocktest::noise(6000, 1.0, 11u);
    for (int block : {1, 2, 7, 64, 333}) {
        SlidingMaximum single, blocked;
        single.prepare(200);
        blocked.prepare(200);
        // Results go into every other slot, so the buffer needs two slots per value.
        std::vector<double> out(2 * static_cast<std::size_t>(block));
        int turn = 0;
        for (std::size_t i = 0; i < x.size();) {
            if (turn++ % 5 == 0) {
                // Lengths run from 1 to 190, within the capacity of 200. They change only between
                // blocks, so both windows see the same length for the same values.
                const int length = 1 + static_cast<int>(i * 7 % 190);
                single.setLength(length);
                blocked.setLength(length);
            }
            // Each result uses up two input values. With blocks of 333, nine of them take 2997 of
            // the 3000 pairs and a last one of 3 remains.
            const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), (x.size() - i) / 2));
            if (n == 0) break;
            // Every other value, results every other slot.
            blocked.pushBlock(x.data() + i, 2, n, out.data(), 2);
            for (int j = 0; j < n; ++j)
                ASSERT_EQ(out[2 * static_cast<std::size_t>(j)], single.push(x[i + 2 * static_cast<std::size_t>(j)]))
                    << "block " << block << " value " << i + 2 * static_cast<std::size_t>(j);
            i += 2 * static_cast<std::size_t>(n);
        }
    }
}

}  // namespace
