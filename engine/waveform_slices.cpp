/*
 * Condenses audio into one record per slice: accumulate gathers running values sample by sample,
 * and finishSlice stores them in a list that prepare allocates up front. A reader takes records
 * through data() and count(), then calls dropFront to make room.
 */
#include "engine/waveform_slices.h"

#include <algorithm>

namespace VarnossQZ {

void WaveformSlices::prepare(int samplesPerSlice) {
    length = std::max(1, samplesPerSlice);
    list.assign(kCapacity, WaveformSlice{});
    reset();
}

void WaveformSlices::reset() {
    counter = 0;
    sliceCount = 0;
    clearCurrent();
}

void WaveformSlices::clearCurrent() {
    inputPeak = 0.0;
    outputPeak = 0.0;
    // Starting both extremes far out on the wrong side lets the first sample's gains replace them.
    gainMax = -1e9;
    gainMin = 1e9;
    sliceFlags = 0;
}

void WaveformSlices::finishSlice() {
    counter = 0;
    // A full list loses the slice until records carry some away.
    if (sliceCount < static_cast<int>(list.size())) {
        WaveformSlice& s = list[static_cast<std::size_t>(sliceCount++)];
        s.inputDb = static_cast<float>(linearToDb(inputPeak));
        s.outputDb = static_cast<float>(linearToDb(outputPeak));
        s.gainMaxDb = static_cast<float>(gainMax);
        s.gainMinDb = static_cast<float>(gainMin);
        s.flags = sliceFlags;
    }
    clearCurrent();
}

void WaveformSlices::dropFront(int n) {
    int c = std::clamp(n, 0, static_cast<int>(sliceCount));
    if (c == 0) return;
    // Copying towards the front is valid on overlapping ranges: with five slices and n = 2, slices
    // 2 to 4 move to 0 to 2.
    std::copy(list.begin() + c, list.begin() + sliceCount, list.begin());
    sliceCount -= c;
}

}  // namespace VarnossQZ
