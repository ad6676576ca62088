/*
 * Condenses signal extremes, gain and flags into points kept in a ring, and hands out a
 * fixed-length window of them around a detected hit. Points are numbered from the last reset, and
 * the ring slot is that number masked. A start fixes the window, a reader fetches points by window
 * index and reports them with advance, and the capture ends once all are sent or the ring
 * overtakes the reader.
 */
#include "engine/hit_capture.h"

#include <algorithm>

namespace VarnossQZ {

void HitCapture::prepare(int samplesPerPoint) {
    length = std::max(1, samplesPerPoint);
    points.assign(kRingSize, HitPoint{});
    reset(0);
}

// The origin is the sample position where point 0 begins. hitId is left alone, so ids keep
// counting across resets.
void HitCapture::reset(std::int64_t origin) {
    counter = 0;
    pointsWritten = 0;
    ringOrigin = origin;
    clearCurrent();
    captureActive = false;
    captureSent = 0;
}

void HitCapture::clearCurrent() {
    inputMin = inputMax = outputMin = outputMax = 0.0;
    pointGain = 0.0;
    pointFlags = 0;
    fresh = true;
}

void HitCapture::finishPoint() {
    counter = 0;
    const std::int64_t n = pointsWritten;
    if (!points.empty()) {
        HitPoint& p = points[static_cast<std::size_t>(n & kRingMask)];
        p.inputMin = static_cast<float>(inputMin);
        p.inputMax = static_cast<float>(inputMax);
        p.outputMin = static_cast<float>(outputMin);
        p.outputMax = static_cast<float>(outputMax);
        p.gainDb = static_cast<float>(pointGain);
        p.flags = pointFlags;
    }
    pointsWritten = n + 1;
    clearCurrent();
    // The next unsent point of the capture has just been overwritten: give it up.
    if (captureActive && captureStart + captureSent < n - (kRingSize - 1)) captureActive = false;
}

void HitCapture::start(std::int64_t position, double onsetDb, double thresholdDb) {
    if (captureActive) return;
    // With length 64 and origin 0, position 6400 falls in point 100, and the window opens
    // kHitCapturePre points earlier.
    const std::int64_t p = (position - ringOrigin) / length - kHitCapturePre;
    // Refusing starts older than half the ring leaves the reader time before finishPoint
    // overwrites them.
    if (p < 0 || p < pointsWritten - kRingSize / 2) return;
    // Ids are never 0, also after they wrap.
    std::uint32_t next = static_cast<std::uint32_t>(hitId) + 1u;
    if (next == 0u) next = 1u;
    hitId = static_cast<std::int32_t>(next);
    captureActive = true;
    captureOnsetDb = onsetDb;
    captureThresholdDb = thresholdDb;
    captureStart = p;
    captureSent = 0;
}

HitCaptureHeader HitCapture::header() const {
    HitCaptureHeader h;
    if (!captureActive) return h;
    h.id = hitId;
    h.total = kHitCapturePoints;
    h.pre = kHitCapturePre;
    h.sent = captureSent;
    // The window may open beyond the last finished point, so a negative difference counts as zero.
    h.available = static_cast<std::int32_t>(std::clamp<std::int64_t>(pointsWritten - captureStart, 0, kHitCapturePoints));
    h.onsetDb = static_cast<float>(captureOnsetDb);
    h.thresholdDb = static_cast<float>(captureThresholdDb);
    return h;
}

const HitPoint* HitCapture::pointAt(int index) const {
    if (!captureActive || index < 0 || index >= kHitCapturePoints || points.empty()) return nullptr;
    const std::int64_t n = captureStart + index;
    // Only the last kRingSize finished points still exist; older numbers would alias newer data.
    if (n < 0 || n >= pointsWritten || n < pointsWritten - kRingSize) return nullptr;
    return &points[static_cast<std::size_t>(n & kRingMask)];
}

void HitCapture::advance(int pointsSent) {
    if (!captureActive) return;
    captureSent = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{captureSent} + std::max(pointsSent, 0), kHitCapturePoints));
    if (captureSent >= kHitCapturePoints) captureActive = false;
}

bool HitCapture::backlog() const {
    const HitCaptureHeader h = header();
    return h.id != 0 && h.available - h.sent >= kMeterBlockPoints;
}

}  // namespace VarnossQZ
