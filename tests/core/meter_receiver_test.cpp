// Folding meter blocks into the snapshot the page polls: peaks and totals, the waveform history
// and the assembly of captured hits from their pieces.

#include "core/meter_receiver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace VarnossQZ;
using Steinberg::Vst::DataExchangeBlock;

namespace {

// Builds a record that changes no level when folded in. Zero is neutral for gains, counts and
// flags, but for a level 0 dB would be a loud peak, so the level fields are set to the -200 dB
// floor. The current version is filled in because the receiver skips records with another one.
MeterBlock emptyRecord()
{
    MeterBlock r;
    std::memset(&r, 0, sizeof r);
    r.version = kMeterBlockVersion;
    r.secondsPerSlice = 0.001f;
    r.sampleRate = 48000.0f;
    r.inputPeakDb[0] = r.inputPeakDb[1] = -200.0f;
    r.outputPeakDb[0] = r.outputPeakDb[1] = -200.0f;
    r.detectorPeakDb = -200.0f;
    for (int j = 0; j < kSpectralBands; ++j)
        r.spectralTransientDb[j] = r.spectralTonalDb[j] = -200.0f;
    return r;
}

// Slices whose input level numbers them, starting at `first`.
MeterBlock sliceRecord(int count, int first)
{
    MeterBlock r = emptyRecord();
    // The claimed count is stored as given, while the loop stops at the array's capacity. A count
    // of 40 therefore makes a record that promises more slices than it holds.
    r.sliceCount = count;
    for (int i = 0; i < std::min(count, kMeterBlockSlices); ++i) {
        r.sliceInputDb[i] = static_cast<float>(first + i);
        r.sliceFlags[i] = static_cast<uint8_t>(i);
    }
    return r;
}

// One piece of a 610-point hit; each point's input minimum is its index within the hit.
MeterBlock hitPiece(int32_t id, int32_t firstIndex, int32_t points, int32_t total = kHitCapturePoints)
{
    // The arguments go into the record unchecked, so tests can build pieces with a zero id, no
    // points or an impossible total. Only the array writes are clamped.
    MeterBlock r = emptyRecord();
    r.hitId = id;
    r.hitTotal = total;
    r.hitPre = kHitCapturePre;
    r.hitFirstIndex = firstIndex;
    r.pointCount = points;
    r.msPerPoint = 0.5f;
    r.onsetDb = -12.0f;
    r.thresholdDb = -40.0f;
    for (int j = 0; j < std::min(points, kMeterBlockPoints); ++j) {
        r.pointInputMin[j] = static_cast<float>(firstIndex + j);
        r.pointGainDb[j] = 1.5f;
        r.pointFlags[j] = 4;
    }
    return r;
}

// The ten pieces (64 points each, 34 in the last) of a whole capture.
std::vector<MeterBlock> wholeHit(int32_t id)
{
    std::vector<MeterBlock> pieces;
    // Pieces start at 0, 64, 128 and so on up to 576, leaving 610 - 576 = 34 points for the last.
    // They are in ascending order, so tests can drop or repeat one by its position.
    for (int first = 0; first < kHitCapturePoints; first += kMeterBlockPoints)
        pieces.push_back(hitPiece(id, first, std::min(kMeterBlockPoints, kHitCapturePoints - first)));
    return pieces;
}

// Wraps a receiver together with the switch that its history predicate reads. The predicate looks
// at the field at the time of the call, so a test can turn history off halfway through a hit.
struct Fixture {
    MeterReceiver receiver;
    bool history = true;

    void send(const MeterBlock& record, uint32_t size = sizeof(MeterBlock))
    {
        // The block's data pointer is not const, hence the cast. The size can be passed separately
        // to present a whole record as a truncated one.
        DataExchangeBlock block{const_cast<MeterBlock*>(&record), size, 0};
        receiver.receive(&block, 1, [this](bool played) { return history || played; });
    }
    void send(const std::vector<MeterBlock>& records)
    {
        for (const MeterBlock& r : records)
            send(r);
    }
};

} // namespace

TEST(MeterReceiver, SkipsShortEmptyAndForeignRecords)
{
    Fixture f;
    MeterBlock r = emptyRecord();
    r.inputPeakDb[0] = -3.0f;
    // One byte short of a full record is enough for it to be skipped. The -3 dB peak would show up
    // in the snapshot if it were read.
    f.send(r, kMeterBlockSize - 1);

    DataExchangeBlock nullBlock{nullptr, kMeterBlockSize, 0};
    f.receiver.receive(&nullBlock, 1, {});

    // The copy keeps the -3 dB peak and differs in its version alone.
    MeterBlock old = r;
    old.version = 1;
    f.send(old);

    MeterSnapshot s = f.receiver.take();
    EXPECT_FALSE(s.fresh);
    EXPECT_EQ(s.in[0], -200.0f);
}

TEST(MeterReceiver, GoodRecordsInOneCallSurviveABadOne)
{
    Fixture f;
    MeterBlock bad = emptyRecord();
    bad.version = 7;
    bad.hitCount = 100;
    MeterBlock good = emptyRecord();
    good.hitCount = 2;
    // The middle block points at good data but claims 100 bytes. Counting it would give 4 hits,
    // and counting the wrong version would add 100, so a total of 2 shows that just the last block
    // was used.
    DataExchangeBlock blocks[] = {{&bad, sizeof bad, 0}, {&good, 100, 1}, {&good, sizeof good, 2}};
    f.receiver.receive(blocks, 3, {});
    MeterSnapshot s = f.receiver.take();
    EXPECT_TRUE(s.fresh);
    EXPECT_EQ(s.hits, 2u);
}

TEST(MeterReceiver, FoldsPeaksTotalsAndStickyClip)
{
    // The extremes are split between the two records: the louder input peak and larger boost are
    // in b, the deeper cuts and louder tonal band in a. A fold that simply kept the first or the
    // last record would fail on one side or the other.
    Fixture f;
    MeterBlock a = emptyRecord();
    a.inputPeakDb[0] = -12.0f;
    a.gainMinDb = -3.0f;
    a.gainMaxDb = 2.0f;
    a.hitCount = 2;
    a.flags = kBlockClipped | kBlockBypass;
    a.latencySamples = 100;
    a.bandCount = 3;
    a.bandCutDb[1] = -4.0f;
    a.spectralTonalDb[5] = -30.0f;
    MeterBlock b = emptyRecord();
    b.inputPeakDb[0] = -6.0f;
    b.gainMinDb = -1.0f;
    b.gainMaxDb = 5.0f;
    b.hitCount = 1;
    b.flags = kBlockBypass;
    b.latencySamples = 244;
    b.sampleRate = 96000.0f;
    b.bandCount = 4;
    b.bandCutDb[1] = -2.0f;
    b.spectralTonalDb[5] = -50.0f;
    f.send(a);
    f.send(b);

    MeterSnapshot s = f.receiver.take();
    EXPECT_TRUE(s.fresh);
    EXPECT_EQ(s.in[0], -6.0f);
    EXPECT_EQ(s.cut, -3.0f);
    EXPECT_EQ(s.boost, 5.0f);
    EXPECT_EQ(s.hits, 3u);
    // The clip bit is 8 and the bypass bit 16. Clip stays set although b lacks it, which gives 24;
    // after the take just the 16 remains.
    EXPECT_EQ(s.flags, 24u);
    // Latency, sample rate and band count are not folded; the later record replaces them.
    EXPECT_EQ(s.lat, 244u);
    EXPECT_EQ(s.fs, 96000.0f);
    EXPECT_EQ(s.bands, 4u);
    EXPECT_EQ(s.bandCut[1], -4.0f);
    EXPECT_EQ(s.specTonal[5], -30.0f);

    // The next accumulation keeps what was last known, but not the clipped bit or the levels.
    MeterSnapshot next = f.receiver.take();
    EXPECT_FALSE(next.fresh);
    EXPECT_EQ(next.flags, 16u);
    EXPECT_EQ(next.lat, 244u);
    EXPECT_EQ(next.fs, 96000.0f);
    EXPECT_EQ(next.bands, 4u);
    EXPECT_EQ(next.in[0], -200.0f);
    EXPECT_EQ(next.out[1], -200.0f);
    EXPECT_EQ(next.det, -200.0f);
    EXPECT_EQ(next.boost, 0.0f);
    EXPECT_EQ(next.cut, 0.0f);
    EXPECT_EQ(next.clip, 0.0f);
    EXPECT_EQ(next.hits, 0u);
    EXPECT_TRUE(next.slices.empty());
    EXPECT_EQ(next.hit.id, 0u);
}

TEST(MeterReceiver, NotANumberGivesWayToTheNextValue)
{
    // Comparisons with NaN are false, so a running maximum that once stored it could hold on to
    // it. The -20 dB sent next has to come through.
    Fixture f;
    MeterBlock r = emptyRecord();
    r.inputPeakDb[0] = std::numeric_limits<float>::quiet_NaN();
    f.send(r);
    r.inputPeakDb[0] = -20.0f;
    f.send(r);
    EXPECT_EQ(f.receiver.take().in[0], -20.0f);
}

TEST(MeterReceiver, TakesAtMost32SlicesPerRecordAndKeepsTheNewest8192)
{
    Fixture f;
    f.send(sliceRecord(40, 0));
    // This take also empties the history, so the count below starts from nothing.
    MeterSnapshot s = f.receiver.take();
    ASSERT_EQ(s.slices.size(), 32u);
    EXPECT_EQ(s.slices[31].inputDb, 31.0f);
    EXPECT_EQ(s.slices[31].flags, 31);

    int next = 0;
    // Sends 255 full records (8160 slices) and one of 20 to reach 8180, so the next record crosses
    // the limit in its middle rather than at a record border.
    while (next < 8180) {
        const int n = std::min(32, 8180 - next);
        f.send(sliceRecord(n, next));
        next += n;
    }
    f.send(sliceRecord(32, next));
    s = f.receiver.take();
    ASSERT_EQ(s.slices.size(), 8192u);
    // 8212 slices numbered 0 to 8211 were sent. Keeping 8192 drops the oldest 20, so the front is
    // number 20.
    EXPECT_EQ(s.slices.front().inputDb, 20.0f);
    EXPECT_EQ(s.slices.back().inputDb, 8211.0f);
}

TEST(MeterReceiver, AssemblesAWholeHitOnce)
{
    Fixture f;
    f.send(wholeHit(7));
    MeterSnapshot s = f.receiver.take();
    EXPECT_EQ(s.hit.id, 7u);
    EXPECT_EQ(s.hit.pre, kHitCapturePre);
    EXPECT_EQ(s.hit.onsetDb, -12.0f);
    EXPECT_EQ(s.hit.thrDb, -40.0f);
    ASSERT_EQ(s.hit.inMin.size(), 610u);
    for (const auto* v : {&s.hit.inMax, &s.hit.outMin, &s.hit.outMax, &s.hit.gain})
        EXPECT_EQ(v->size(), 610u);
    EXPECT_EQ(s.hit.flags.size(), 610u);
    // The value of a point is its index in the hit, so a piece put in the wrong place shows up at
    // once.
    for (size_t i = 0; i < 610; ++i)
        ASSERT_EQ(s.hit.inMin[i], static_cast<float>(i));

    // A completed hit is handed out by one take and is gone from the next.
    EXPECT_EQ(f.receiver.take().hit.id, 0u);
}

TEST(MeterReceiver, ALostPieceAbandonsTheHitButNotTheNext)
{
    Fixture f;
    std::vector<MeterBlock> pieces = wholeHit(7);
    // Removes the piece starting at 128, so the one starting at 192 follows point 127. The gap
    // must end the hit, and the remaining pieces must not revive it.
    pieces.erase(pieces.begin() + 2);
    f.send(pieces);
    EXPECT_EQ(f.receiver.take().hit.id, 0u);

    f.send(wholeHit(8));
    MeterSnapshot s = f.receiver.take();
    EXPECT_EQ(s.hit.id, 8u);
    EXPECT_EQ(s.hit.gain.size(), 610u);
}

TEST(MeterReceiver, ARepeatedPieceAbandonsTheHit)
{
    Fixture f;
    std::vector<MeterBlock> pieces = wholeHit(7);
    // The piece starting at 128 comes twice, where 192 is due the second time. It is not skipped
    // as a duplicate; the whole hit is given up.
    pieces.insert(pieces.begin() + 3, pieces[2]);
    f.send(pieces);
    EXPECT_EQ(f.receiver.take().hit.id, 0u);
}

TEST(MeterReceiver, AHitWhoseStartWasMissedIsIgnored)
{
    Fixture f;
    std::vector<MeterBlock> pieces = wholeHit(9);
    // The first piece to arrive starts at 64, and a hit can begin only at index 0.
    pieces.erase(pieces.begin());
    f.send(pieces);
    EXPECT_EQ(f.receiver.take().hit.id, 0u);
}

TEST(MeterReceiver, InterleavedHitsAbandonEachOther)
{
    Fixture f;
    std::vector<MeterBlock> a = wholeHit(3);
    std::vector<MeterBlock> b = wholeHit(4);
    // Each piece carries a different id from the one before it, so neither hit gets two pieces in
    // a row and neither completes.
    for (size_t i = 0; i < a.size(); ++i) {
        f.send(a[i]);
        f.send(b[i]);
    }
    EXPECT_EQ(f.receiver.take().hit.id, 0u);
}

// A snapshot has room for one hit, so the second to complete before a take replaces the first.
TEST(MeterReceiver, OnlyTheLaterOfTwoCompletedHitsIsTaken)
{
    Fixture f;
    f.send(wholeHit(1));
    f.send(wholeHit(2));
    EXPECT_EQ(f.receiver.take().hit.id, 2u);
}

TEST(MeterReceiver, AHitBeingAssembledCarriesOverATake)
{
    Fixture f;
    std::vector<MeterBlock> pieces = wholeHit(5);
    // Four pieces are 256 of the 610 points. The take in between must reset the levels without
    // touching the unfinished hit.
    for (size_t i = 0; i < 4; ++i)
        f.send(pieces[i]);
    EXPECT_EQ(f.receiver.take().hit.id, 0u);
    for (size_t i = 4; i < pieces.size(); ++i)
        f.send(pieces[i]);
    MeterSnapshot s = f.receiver.take();
    EXPECT_EQ(s.hit.id, 5u);
    EXPECT_EQ(s.hit.outMax.size(), 610u);
}

TEST(MeterReceiver, HitSectionsOutsideTheirLimitsAreIgnoredButPeaksCount)
{
    // The peak lies outside the hit section and is folded in even when the total is refused. A new
    // fixture for each total keeps one case from affecting the next.
    for (int32_t total : {0, -1, 4097}) {
        Fixture f;
        MeterBlock r = hitPiece(6, 0, 1, total);
        r.outputPeakDb[1] = -9.0f;
        f.send(r);
        MeterSnapshot s = f.receiver.take();
        EXPECT_EQ(s.out[1], -9.0f) << total;
        // A following single-point hit of the same id starts fresh and completes.
        f.send(hitPiece(6, 0, 1, 1));
        EXPECT_EQ(f.receiver.take().hit.id, 6u) << total;
    }
    Fixture f;
    // In turn: no points, id zero, and a first piece that starts at 64 instead of 0. None of them
    // may start a hit.
    f.send(hitPiece(6, 0, 0));
    f.send(hitPiece(0, 0, 64));
    f.send(hitPiece(6, 64, 64, 128));
    EXPECT_EQ(f.receiver.take().hit.id, 0u);
}

TEST(MeterReceiver, WithoutHistoryNoSlicesAndNoNewHit)
{
    Fixture f;
    // These records lack the played flag, so the predicate answers false. They still make the
    // snapshot fresh, since history governs just the slices and the start of hits.
    f.history = false;
    MeterBlock r = sliceRecord(10, 0);
    f.send(r);
    std::vector<MeterBlock> pieces = wholeHit(11);
    f.send(pieces);
    MeterSnapshot s = f.receiver.take();
    EXPECT_TRUE(s.fresh);
    EXPECT_TRUE(s.slices.empty());
    EXPECT_EQ(s.hit.id, 0u);

    // The transport-played flag lets history through.
    r.flags = kBlockTransportPlayed;
    f.send(r);
    EXPECT_EQ(f.receiver.take().slices.size(), 10u);
}

TEST(MeterReceiver, AStartedHitContinuesWhenHistoryStops)
{
    Fixture f;
    std::vector<MeterBlock> pieces = wholeHit(12);
    f.send(pieces[0]);
    // The predicate is asked about starting a hit, not about continuing one, so the nine pieces
    // left are still accepted.
    f.history = false;
    for (size_t i = 1; i < pieces.size(); ++i)
        f.send(pieces[i]);
    EXPECT_EQ(f.receiver.take().hit.id, 12u);
}
