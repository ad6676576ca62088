/*
 * Gathers meter records into one snapshot that a reader takes at its own pace. receive filters the
 * blocks, fold merges each accepted record, and foldHitPiece joins the pieces of a hit across
 * records, placing it in the snapshot once complete. receive and take lock the same mutex for
 * their whole run; fold and foldHitPiece take no lock and rely on receive holding it.
 */
#include "core/meter_receiver.h"

#include <algorithm>
#include <cstring>

namespace VarnossQZ {
namespace {

// A hit announcing more points than this is ignored, which limits how much the pending vectors can
// hold.
constexpr uint32_t kMaxPointsPerHit = 4096;

// Keeps the stored value unless the incoming one is larger; a NaN on either side lets the
// incoming value through.
void keepLarger(float& stored, float incoming)
{
    stored = stored >= incoming ? stored : incoming;
}

void keepSmaller(float& stored, float incoming)
{
    stored = incoming >= stored ? stored : incoming;
}

} // namespace

void MeterReceiver::receive(const Steinberg::Vst::DataExchangeBlock* blocks, uint32_t count, const HistoryRule& historyAllowed)
{
    std::lock_guard lock(mutex);
    for (uint32_t b = 0; blocks && b < count; ++b) {
        const Steinberg::Vst::DataExchangeBlock& block = blocks[b];
        // Blocks too small for a whole record are skipped before the copy; those after them are
        // still read.
        if (!block.data || block.size < static_cast<uint32_t>(kMeterBlockSize))
            continue;
        // The block may sit at any address; the record is read from an aligned copy.
        MeterBlock record;
        std::memcpy(&record, block.data, sizeof record);
        if (record.version != kMeterBlockVersion)
            continue;
        fold(record, historyAllowed);
    }
}

void MeterReceiver::fold(const MeterBlock& record, const HistoryRule& historyAllowed)
{
    MeterSnapshot& s = snapshot;
    s.fresh = true;
    for (int c = 0; c < 2; ++c) {
        keepLarger(s.in[c], record.inputPeakDb[c]);
        keepLarger(s.out[c], record.outputPeakDb[c]);
    }
    keepLarger(s.boost, record.gainMaxDb);
    keepSmaller(s.cut, record.gainMinDb);
    keepLarger(s.clip, record.clipMaxDb);
    keepLarger(s.det, record.detectorPeakDb);

    // The clip bit stays set until the next take, while the other flags follow the newest record.
    // A clip in the first of three records still shows after the third.
    s.flags = (s.flags & kBlockClipped) | record.flags;
    s.hits += static_cast<uint32_t>(record.hitCount);
    s.lat = static_cast<uint32_t>(record.latencySamples);
    s.sliceSec = record.secondsPerSlice;
    s.fs = record.sampleRate;
    s.bands = static_cast<uint32_t>(record.bandCount);
    for (int b = 0; b < kMeterBands; ++b) {
        keepLarger(s.bandBoost[b], record.bandBoostDb[b]);
        keepSmaller(s.bandCut[b], record.bandCutDb[b]);
    }
    for (int j = 0; j < kSpectralBands; ++j) {
        keepLarger(s.specTransient[j], record.spectralTransientDb[j]);
        keepLarger(s.specTonal[j], record.spectralTonalDb[j]);
    }

    const bool played = (record.flags & kBlockTransportPlayed) != 0;
    // With no rule set, history is allowed. The rule runs while the mutex is held.
    const bool history = historyAllowed ? historyAllowed(played) : true;

    if (history) {
        // The count is limited to the block's capacity so that the loop stays inside the slice
        // arrays.
        const uint32_t n = std::min(static_cast<uint32_t>(record.sliceCount), static_cast<uint32_t>(kMeterBlockSlices));
        for (uint32_t i = 0; i < n; ++i) {
            WaveformSlice slice;
            slice.inputDb = record.sliceInputDb[i];
            slice.outputDb = record.sliceOutputDb[i];
            slice.gainMaxDb = record.sliceGainMaxDb[i];
            slice.gainMinDb = record.sliceGainMinDb[i];
            slice.flags = record.sliceFlags[i];
            s.slices.push_back(slice);
        }
    }
    // The oldest slices go first: at 10 over the limit, the first 10 are erased and the rest keep
    // their order.
    if (s.slices.size() > MeterSnapshot::kMaxSlices)
        s.slices.erase(s.slices.begin(), s.slices.end() - MeterSnapshot::kMaxSlices);

    foldHitPiece(record, history);
}

void MeterReceiver::foldHitPiece(const MeterBlock& record, bool history)
{
    const auto hitId = static_cast<uint32_t>(record.hitId);
    const uint32_t m = std::min(static_cast<uint32_t>(record.pointCount), static_cast<uint32_t>(kMeterBlockPoints));
    // A record without a usable hit piece leaves the hit being assembled as it is.
    if (hitId == 0 || m == 0 || record.hitTotal < 1 || static_cast<uint32_t>(record.hitTotal) > kMaxPointsPerHit)
        return;
    const auto first = static_cast<uint32_t>(record.hitFirstIndex);

    if (hitId != pendingHit.id) {
        // A new hit, or the rest of one that is not being assembled: start over. Only a hit whose
        // first piece arrives while history is allowed is assembled.
        pendingHit = HitWindow{};
        // Id 0 marks a hit as refused. Its later pieces do not start at 0, so they come through
        // here again and stay refused.
        pendingHit.id = (first == 0 && history) ? hitId : 0;
        hitPointsExpected = static_cast<uint32_t>(record.hitTotal);
        hitPointsReceived = 0;
        pendingHit.pre = record.hitPre;
        pendingHit.pointMs = record.msPerPoint;
        pendingHit.onsetDb = record.onsetDb;
        pendingHit.thrDb = record.thresholdDb;
    }
    if (pendingHit.id == 0)
        return;

    // Pieces must join without gaps: after two pieces of 64 points, the next has to start at 128.
    if (first != hitPointsReceived) {
        // A piece was lost or repeated: the page never sees this hit.
        pendingHit.id = 0;
        return;
    }
    for (uint32_t j = 0; j < m; ++j) {
        pendingHit.inMin.push_back(record.pointInputMin[j]);
        pendingHit.inMax.push_back(record.pointInputMax[j]);
        pendingHit.outMin.push_back(record.pointOutputMin[j]);
        pendingHit.outMax.push_back(record.pointOutputMax[j]);
        pendingHit.gain.push_back(record.pointGainDb[j]);
        pendingHit.flags.push_back(record.pointFlags[j]);
    }
    hitPointsReceived += m;
    if (hitPointsReceived >= hitPointsExpected) {
        // A finished hit replaces one not yet taken. The pending state is then reset, so a further
        // piece cannot extend a window that was moved away.
        snapshot.hit = std::move(pendingHit);
        pendingHit = HitWindow{};
        hitPointsReceived = hitPointsExpected = 0;
    }
}

MeterSnapshot MeterReceiver::take()
{
    std::lock_guard lock(mutex);
    // Peaks, slices and the hit go to the caller and start over. The values copied back below
    // describe the current state, so a take without new records still reports them. pendingHit is
    // untouched, so a half-assembled hit survives the take.
    MeterSnapshot result = std::move(snapshot);
    snapshot = MeterSnapshot{};
    // The clip bit is dropped here, so each take reports only clips since the one before.
    snapshot.flags = result.flags & ~static_cast<uint32_t>(kBlockClipped);
    snapshot.lat = result.lat;
    snapshot.sliceSec = result.sliceSec;
    snapshot.fs = result.fs;
    snapshot.bands = result.bands;
    return result;
}

} // namespace VarnossQZ
