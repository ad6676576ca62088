#pragma once
// The controller's side of the meter stream: folds the processor's meter blocks into one
// MeterSnapshot until the page takes it.

#include "core/meter_snapshot.h"
#include "sdk/vst3/idataexchange.h"

#include <cstdint>
#include <functional>
#include <mutex>

namespace VarnossQZ {

class MeterReceiver {
public:
    // Decides per record whether the waveform history and a new hit may be collected; the
    // argument is the record's transport-played flag.
    using HistoryRule = std::function<bool(bool transportPlayed)>;

    // Folds the blocks in order; blocks that are too short, empty or of another layout are
    // skipped.
    void receive(const Steinberg::Vst::DataExchangeBlock* blocks, uint32_t count, const HistoryRule& historyAllowed);

    // Hands over what accumulated since the last take and starts a new accumulation, which
    // keeps the last known flags (clipped bit cleared), latency, slice length, rate and band
    // count. A hit still being assembled carries over.
    MeterSnapshot take();

private:
    void fold(const MeterBlock& record, const HistoryRule& historyAllowed);
    void foldHitPiece(const MeterBlock& record, bool history);

    std::mutex mutex;
    MeterSnapshot snapshot;
    HitWindow pendingHit;
    uint32_t hitPointsReceived = 0;
    uint32_t hitPointsExpected = 0;
};

} // namespace VarnossQZ
