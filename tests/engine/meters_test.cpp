// What the engine measures for the editor: slices, peaks, the hit rule and the capture,
// and how records take them away.

#include <gtest/gtest.h>

#include <string>

#include "engine_signals.h"

namespace enginetest {
namespace {

using VarnossQZ::HitCaptureHeader;
using VarnossQZ::linearToDb;
using VarnossQZ::MeterBlock;
using VarnossQZ::MeterBlockContext;

// No shaping, no clipper, no lookahead: the dry signal is the input and the output is
// the input four samples later. A short attack time lets the slow envelope catch up
// within a burst, so a burst is one transient however it decays.
ShaperSettings plainMetering() {
    ShaperSettings s = neutralSettings();
    // Far below the bursts used here, even the quiet one of 0.05 (about -26 dB), so level rejects
    // a hit only where a test raises the threshold.
    s.threshold = -80.0;
    s.attackTime = 1.0;
    return s;
}

// Level `amplitude(ms)` held for each millisecond, alternating in sign.
template <typename Level>
Stereo levelSteps(std::size_t n, double rate, Level amplitude) {
    Stereo s(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Multiplying before dividing keeps whole milliseconds exact at 48 kHz: sample 48 gives
        // 48000 / 48000 = 1.0, so a level built on floor() changes right at a slice boundary.
        const float a = static_cast<float>(amplitude(static_cast<double>(i) * 1000.0 / rate));
        s.left[i] = s.right[i] = (i % 2 == 0) ? a : -a;
    }
    return s;
}

// Short bursts of a 2 kHz tone at the given times (ms) on silence.
Stereo bursts(std::size_t n, double rate, std::initializer_list<double> atMs, double amplitude = 0.5) {
    Stereo s(n);
    for (double ms : atMs) {
        const std::size_t start = static_cast<std::size_t>(ms * rate * 0.001);
        // 2 ms hold four cycles of the 2 kHz tone. The sine starts at zero, so the burst becomes
        // audible slightly after its nominal start.
        const std::size_t length = static_cast<std::size_t>(rate * 0.002);
        for (std::size_t i = start; i < std::min(n, start + length); ++i) {
            const double t = static_cast<double>(i - start) / rate;
            s.left[i] = s.right[i] = static_cast<float>(amplitude * std::sin(6.283185307179586 * 2000.0 * t));
        }
    }
    return s;
}

// Records the processor would send, taken while 32 slices or 64 points wait.
std::vector<MeterBlock> drain(ShaperEngine& engine) {
    std::vector<MeterBlock> records;
    // Each pass must report its record as sent. Without that the backlog would not shrink and the
    // loop would not end. Fewer than 32 slices and 64 points stay behind for the caller.
    while (engine.meterBacklog()) {
        MeterBlock b;
        engine.meterBlockSent(engine.fillMeterBlock(b, MeterBlockContext{}));
        records.push_back(b);
    }
    return records;
}

// Prepares first and then opens the editor, since the engine measures only while it is open. The
// returned pointer is the engine passed in, so the caller keeps ownership.
ShaperEngine* openEngine(ShaperEngine& engine, double rate, const ShaperSettings& s = plainMetering()) {
    prepareWith(engine, rate, s);
    engine.setEditorOpen(true);
    return &engine;
}

// The parameter is the sample rate in Hz, taken from kRates.
class RateMeters : public ::testing::TestWithParam<double> {};

TEST_P(RateMeters, SlicesCoverOneMillisecondOfDryAndOutputPeaks) {
    const double rate = GetParam();
    // Slices are whole samples: 44100 Hz gives 44.1, rounded to 44.
    const int sliceLength = static_cast<int>(std::lround(rate * 0.001));
    ShaperEngine engine;
    openEngine(engine, rate);
    const int slices = 20;
    // The extra half slice must not be counted, as only complete slices enter the list. The
    // output's delay of four samples does not lower the first slice, because the rest of that
    // slice still reaches the full peak.
    Stereo in = levelSteps(static_cast<std::size_t>(sliceLength * slices + sliceLength / 2), rate,
                           [](double) { return 0.3; });
    // Blocks of 77 samples do not line up with the slices, so a slice has to carry its peak over
    // from one block to the next.
    run(engine, in, 2, 77);
    ASSERT_EQ(engine.sliceCount(), slices);
    // The literal is rounded to float first, as the samples are. Starting from the double 0.3
    // could give a different last bit and fail the exact comparison.
    const float level = static_cast<float>(linearToDb(static_cast<double>(0.3f)));
    for (int i = 0; i < slices; ++i) {
        const VarnossQZ::WaveformSlice& s = engine.slices()[i];
        EXPECT_EQ(s.inputDb, level) << i;
        EXPECT_EQ(s.outputDb, level) << i;
        EXPECT_EQ(s.gainMaxDb, 0.0f);
        EXPECT_EQ(s.gainMinDb, 0.0f);
    }
}

TEST_P(RateMeters, HitsAreCountedAtMostOncePerFiftyMs) {
    const double rate = GetParam();
    struct Row {
        std::initializer_list<double> at;
        int hits;
    };
    // A burst 40 ms after a counted hit is ignored and one 60 ms after it counts. In the last row
    // 120 comes 40 ms after 80 and is dropped, while 190 is 110 ms after 80 and makes the third
    // hit.
    const Row rows[] = {{{20.0}, 1}, {{20.0, 60.0}, 1}, {{20.0, 80.0}, 2}, {{20.0, 80.0, 120.0, 190.0}, 3}};
    for (const Row& r : rows) {
        ShaperEngine engine;
        openEngine(engine, rate);
        Stereo in = bursts(static_cast<std::size_t>(rate * 0.25), rate, r.at);
        run(engine, in, 2, 256);
        EXPECT_EQ(engine.meterReport().hitCount, r.hits) << "bursts: " << r.at.size();
    }
}

TEST_P(RateMeters, QuietTransientsBelowTheThresholdAreNoHits) {
    const double rate = GetParam();
    ShaperSettings s = plainMetering();
    // The first burst peaks at 0.05, about -26 dB, under this threshold; the second at 0.5, about
    // -6 dB, is over it. Both pass through the same engine, so the final count of 1 comes from the
    // loud one alone.
    s.threshold = -20.0;
    ShaperEngine engine;
    openEngine(engine, rate, s);
    run(engine, bursts(static_cast<std::size_t>(rate * 0.1), rate, {20.0}, 0.05), 2, 256);
    EXPECT_EQ(engine.meterReport().hitCount, 0);
    run(engine, bursts(static_cast<std::size_t>(rate * 0.1), rate, {20.0}, 0.5), 2, 256);
    EXPECT_EQ(engine.meterReport().hitCount, 1);
}

TEST_P(RateMeters, EachCaptureStreamsAllItsPointsUnderRisingIds) {
    const double rate = GetParam();
    ShaperEngine engine;
    openEngine(engine, rate);
    // The bursts lie 400 ms apart and a capture spans 305 ms, so each capture is complete before
    // the next hit. The last one ends near 1120 ms, inside the 1300 ms of signal.
    Stereo in = bursts(static_cast<std::size_t>(rate * 1.3), rate, {20.0, 420.0, 820.0});
    std::vector<MeterBlock> records;
    std::size_t pos = 0;
    while (pos < in.size()) {
        const int n = static_cast<int>(std::min<std::size_t>(512, in.size() - pos));
        const float* inputs[2] = {in.left.data() + pos, in.right.data() + pos};
        float* outputs[2] = {nullptr, nullptr};
        Stereo out(static_cast<std::size_t>(n));
        outputs[0] = out.left.data();
        outputs[1] = out.right.data();
        BlockGainPeaks peaks;
        engine.processBlock(inputs, outputs, 2, n, peaks);
        pos += static_cast<std::size_t>(n);
        // Draining after each block takes only full loads, so a record may hold slices without
        // points, or the reverse.
        for (const MeterBlock& b : drain(engine)) records.push_back(b);
    }
    // What is left goes out with the records that follow, as without a backlog.
    for (int k = 0; k < 20 && engine.hitCaptureHeader().id != 0; ++k) {
        MeterBlock b;
        engine.meterBlockSent(engine.fillMeterBlock(b, MeterBlockContext{}));
        records.push_back(b);
    }
    EXPECT_EQ(engine.hitCaptureHeader().id, 0);

    std::vector<int> ids;
    std::vector<int> totals;
    for (const MeterBlock& b : records) {
        // Id 0 marks a record without capture data, which therefore must not announce points.
        if (b.hitId == 0) {
            EXPECT_EQ(b.pointCount, 0);
            continue;
        }
        // A changed id opens a new capture, whose points are counted from zero again.
        if (ids.empty() || ids.back() != b.hitId) {
            ids.push_back(b.hitId);
            totals.push_back(0);
        }
        EXPECT_EQ(b.hitTotal, 610);
        EXPECT_EQ(b.hitPre, 10);
        EXPECT_EQ(b.msPerPoint, 0.5f);
        // The first index must equal the number of points already received under this id, which
        // rules out both gaps and repeats.
        EXPECT_EQ(b.hitFirstIndex, totals.back());
        EXPECT_GT(b.pointCount, 0);
        EXPECT_LE(b.pointCount, 64);
        EXPECT_EQ(b.thresholdDb, -80.0f);
        totals.back() += b.pointCount;
    }
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(totals, (std::vector<int>{610, 610, 610}));
}

INSTANTIATE_TEST_SUITE_P(Rates, RateMeters, ::testing::ValuesIn(kRates));

TEST(Meters, AtFortyEightKilohertzASliceIs48SamplesAndAPoint24) {
    ShaperEngine engine;
    openEngine(engine, 48000.0);
    // 47 samples leave the slice one short. The single sample of the next run completes it, so a
    // partial slice survives between calls.
    run(engine, levelSteps(47, 48000.0, [](double) { return 0.1; }), 2, 47);
    EXPECT_EQ(engine.sliceCount(), 0);
    run(engine, levelSteps(1, 48000.0, [](double) { return 0.1; }), 2, 1);
    EXPECT_EQ(engine.sliceCount(), 1);
    // A capture starting at point 0 shows its points as they complete, 24 samples each.
    ShaperEngine hit;
    openEngine(hit, 48000.0);
    run(hit, bursts(static_cast<std::size_t>(48000 * 0.02), 48000.0, {10.0}), 2, 1);
    // The hit at sample 480 and a bit: its capture starts ten points earlier, at point 10.
    const HitCaptureHeader h = hit.hitCaptureHeader();
    ASSERT_EQ(h.id, 1);
    // 960 samples make 40 points, and the capture starts at point 10, so 30 are ready. hitPointAt
    // counts from the capture's start: 29 is the last valid index, and anything outside returns
    // null.
    EXPECT_EQ(h.available, 960 / 24 - 10);
    EXPECT_NE(hit.hitPointAt(29), nullptr);
    EXPECT_EQ(hit.hitPointAt(30), nullptr);
    EXPECT_EQ(hit.hitPointAt(-1), nullptr);
}

TEST(Meters, AHitBeforeTenPointsExistStartsNoCapture) {
    ShaperEngine engine;
    openEngine(engine, 48000.0);
    // 3 ms is sample 144, in point 6. The ten points a capture needs before its onset do not exist
    // yet, so the hit is counted but nothing is captured.
    run(engine, bursts(static_cast<std::size_t>(48000 * 0.02), 48000.0, {3.0}), 2, 64);
    EXPECT_EQ(engine.meterReport().hitCount, 1);
    EXPECT_EQ(engine.hitCaptureHeader().id, 0);
    EXPECT_EQ(engine.hitPointAt(0), nullptr);
}

TEST(Meters, ARecordCarriesAtMost32SlicesInOrder) {
    ShaperEngine engine;
    openEngine(engine, 48000.0);
    // The level rises by 0.01 per millisecond, from 0.01 to 0.40, so each slice has its own value
    // and a lost or swapped slice shows.
    auto level = [](double ms) { return 0.01 * (1.0 + std::floor(ms)); };
    run(engine, levelSteps(48 * 40, 48000.0, level), 2, 100);
    ASSERT_EQ(engine.sliceCount(), 40);
    MeterBlock first, second;
    engine.meterBlockSent(engine.fillMeterBlock(first, MeterBlockContext{}));
    EXPECT_EQ(first.sliceCount, 32);
    // Sending removes the slices from the front, so the remaining 8 open the second record.
    EXPECT_EQ(engine.sliceCount(), 8);
    engine.meterBlockSent(engine.fillMeterBlock(second, MeterBlockContext{}));
    EXPECT_EQ(second.sliceCount, 8);
    EXPECT_EQ(engine.sliceCount(), 0);
    for (int i = 0; i < 40; ++i) {
        const float expected = static_cast<float>(linearToDb(static_cast<double>(static_cast<float>(level(i)))));
        const float got = i < 32 ? first.sliceInputDb[i] : second.sliceInputDb[i - 32];
        EXPECT_EQ(got, expected) << i;
    }
    // Slots beyond sliceCount are zero. Read as a level that would be full scale, so the count has
    // to be respected.
    for (int i = 8; i < 32; ++i) EXPECT_EQ(second.sliceInputDb[i], 0.0f);
}

TEST(Meters, AFullSliceListDropsNewSlices) {
    ShaperEngine engine;
    openEngine(engine, 48000.0);
    // Steps of 0.0001 keep 1100 different levels within about 0.11 of full scale.
    auto level = [](double ms) { return 1e-4 * (1.0 + std::floor(ms)); };
    run(engine, levelSteps(48 * 1100, 48000.0, level), 2, 480);
    ASSERT_EQ(engine.sliceCount(), 1024);
    // The last entry is slice 1023, so the 76 later ones were dropped and the older ones kept. A
    // list that overwrote its oldest entries would hold slice 1099 here.
    EXPECT_EQ(engine.slices()[1023].inputDb, static_cast<float>(linearToDb(static_cast<double>(
                                                 static_cast<float>(level(1023))))));
}

TEST(Meters, ALostRecordDropsItsSlicesAndTheReportButKeepsTheCapture) {
    ShaperEngine engine;
    openEngine(engine, 48000.0);
    run(engine, bursts(48 * 40, 48000.0, {10.0}), 2, 100);
    ASSERT_EQ(engine.sliceCount(), 40);
    const HitCaptureHeader before = engine.hitCaptureHeader();
    ASSERT_EQ(before.id, 1);
    ASSERT_GT(engine.meterReport().inputPeak[0], 0.0);
    // Counts as one full record even though none was filled: 32 of the 40 slices go, and the peaks
    // and the hit count are cleared. The capture's sent position stays, so its points go out with
    // a later record.
    engine.meterBlockLost();
    EXPECT_EQ(engine.sliceCount(), 8);
    EXPECT_EQ(engine.meterReport().inputPeak[0], 0.0);
    EXPECT_EQ(engine.meterReport().hitCount, 0);
    EXPECT_EQ(engine.hitCaptureHeader().sent, before.sent);
    EXPECT_EQ(engine.hitCaptureHeader().id, 1);
}

TEST(Meters, ACaptureOverwrittenBeforeItWasSentIsAbandoned) {
    ShaperEngine engine;
    openEngine(engine, 48000.0);
    // The hit at 20 ms is point 40, so the capture starts at point 30. None of it is sent in this
    // test.
    run(engine, bursts(48 * 100, 48000.0, {20.0}), 2, 480);
    ASSERT_EQ(engine.hitCaptureHeader().id, 1);
    // 4096 points are a little over two seconds.
    run(engine, Stereo(static_cast<std::size_t>(48000 * 1.95)), 2, 480);
    // 200 + 3900 = 4100 points have passed. The capture's first point, 30, is overwritten only at
    // 30 + 4096 = 4126, so it still stands. The next 400 points go beyond that and the capture is
    // given up.
    EXPECT_EQ(engine.hitCaptureHeader().id, 1);
    run(engine, Stereo(static_cast<std::size_t>(48000 * 0.2)), 2, 480);
    EXPECT_EQ(engine.hitCaptureHeader().id, 0);
    run(engine, bursts(48 * 100, 48000.0, {20.0}), 2, 480);
    // The abandoned capture frees the place for a new one, and its id is not used again.
    EXPECT_EQ(engine.hitCaptureHeader().id, 2);
}

TEST(Meters, NothingIsMeasuredWhileTheEditorIsClosedAndOpeningStartsEmpty) {
    ShaperEngine engine;
    prepareWith(engine, 48000.0, plainMetering());
    Stereo in = bursts(48 * 100, 48000.0, {20.0, 80.0});
    run(engine, in, 2, 128);
    EXPECT_EQ(engine.sliceCount(), 0);
    EXPECT_EQ(engine.meterReport().hitCount, 0);
    EXPECT_EQ(engine.meterReport().inputPeak[0], 0.0);
    EXPECT_EQ(engine.hitCaptureHeader().id, 0);

    engine.setEditorOpen(true);
    run(engine, in, 2, 128);
    // 100 ms give exactly 100 slices, so nothing from the closed run was kept.
    EXPECT_EQ(engine.sliceCount(), 100);
    EXPECT_EQ(engine.meterReport().hitCount, 2);
    // Both bursts count as hits, but the second falls 60 ms into the first one's 305 ms capture
    // and does not replace it. The id is 1, so the closed run used up no id.
    EXPECT_EQ(engine.hitCaptureHeader().id, 1);

    engine.setEditorOpen(false);
    // No audio runs between closing and opening, so the empty state comes from the switch itself.
    engine.setEditorOpen(true);
    EXPECT_EQ(engine.sliceCount(), 0);
    EXPECT_EQ(engine.meterReport().hitCount, 0);
    EXPECT_EQ(engine.hitCaptureHeader().id, 0);
    // Ids go on across the reset.
    run(engine, in, 2, 128);
    EXPECT_EQ(engine.hitCaptureHeader().id, 2);
}

TEST(Meters, MonoReportsTheLeftPeaksForBothSides) {
    for (int channels : {1, 2}) {
        ShaperEngine engine;
        openEngine(engine, 48000.0);
        Stereo in = levelSteps(480, 48000.0, [](double) { return 0.25; });
        // The right input is twice as loud. In mono it has to be ignored, so both sides must show
        // the left level.
        for (float& x : in.right) x *= 2.0f;
        run(engine, in, channels, 480);
        MeterBlock b;
        engine.fillMeterBlock(b, MeterBlockContext{});
        const float left = static_cast<float>(linearToDb(0.25));
        const float right = channels == 1 ? left : static_cast<float>(linearToDb(0.5));
        EXPECT_EQ(b.inputPeakDb[0], left) << channels;
        EXPECT_EQ(b.inputPeakDb[1], right) << channels;
        EXPECT_EQ(b.outputPeakDb[0], left) << channels;
        EXPECT_EQ(b.outputPeakDb[1], right) << channels;
    }
}

TEST(Meters, ClippingAndShapingShowInFlagsAndExtremes) {
    ShaperSettings s = strongShaping();
    // 12 dB of output gain on a loop peaking near 0.9 pushes the signal into the clipper.
    s.output = 12.0;
    s.threshold = -60.0;
    ShaperEngine engine;
    openEngine(engine, 48000.0, s);
    run(engine, drumLoop(48000 / 4, 48000.0, 0.9), 2, 256);
    MeterBlock b;
    MeterBlockContext context;
    context.clipOn = true;
    engine.fillMeterBlock(b, context);
    // Masked to the two bits under test, so other flags may be set without failing.
    EXPECT_EQ(b.flags & (4u | 8u), 4u | 8u);
    EXPECT_GT(b.clipMaxDb, 3.0f);
    EXPECT_GT(b.gainMaxDb, 1.0f);
    EXPECT_LT(b.gainMinDb, -1.0f);
    EXPECT_GT(b.hitCount, 0);
    std::uint8_t seen = 0;
    // The flags are collected over all slices because they need not occur in the same one. The
    // record holds just the first 32 of 250 slices, so each must show within the first 32 ms.
    for (int i = 0; i < b.sliceCount; ++i) seen |= b.sliceFlags[i];
    const int attackHitClip = VarnossQZ::kMeterAttackActive | VarnossQZ::kMeterHit | VarnossQZ::kMeterClipping;
    EXPECT_EQ(seen & attackHitClip, attackHitClip) << int(seen);
    EXPECT_GT(b.detectorPeakDb, -20.0f);
}

TEST(Meters, BandExtremesFollowTheActiveBands) {
    ShaperSettings s = multibandShaping(0);
    s.threshold = -60.0;
    // One band only boosts and another only cuts, so values stored under the wrong band would fail
    // the checks.
    s.bands[0].attack = 1.0;
    s.bands[1].sustain = -1.0;
    ShaperEngine engine;
    openEngine(engine, 48000.0, s);
    run(engine, drumLoop(48000 / 4, 48000.0, 0.5), 2, 256);
    MeterBlock b;
    engine.fillMeterBlock(b, MeterBlockContext{});
    EXPECT_EQ(b.bandCount, 3);
    EXPECT_EQ(b.flags & 64u, 64u);
    EXPECT_GT(b.bandBoostDb[0], 1.0f);
    EXPECT_LT(b.bandCutDb[1], -1.0f);
    // Three bands are active, so index 3 is unused and must read 0 dB both ways.
    EXPECT_EQ(b.bandBoostDb[3], 0.0f);
    EXPECT_EQ(b.bandCutDb[3], 0.0f);
}

}  // namespace
}  // namespace enginetest
