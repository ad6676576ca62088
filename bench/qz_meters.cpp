// "getQzMeters" as the page polls it: one meter snapshot to the JSON text the page receives,
// for a usual poll (about 33 slices, no hit), a poll with a completed hit, and the fullest
// snapshot the controller keeps.

#include <benchmark/benchmark.h>

#include "editor/meters_json.h"
#include "editor/webview/webview.h"

#include <cstddef>

namespace {

using VarnossQZ::MeterSnapshot;

MeterSnapshot snapshotWith(std::size_t slices, std::size_t hitPoints)
{
    MeterSnapshot s;
    s.fresh = true;
    s.fs = 48000.0f;
    for (std::size_t i = 0; i < slices; ++i) {
        VarnossQZ::WaveformSlice slice;
        slice.inputDb = -12.3f - float(i % 17);
        slice.outputDb = -9.7f - float(i % 13);
        slice.gainMaxDb = 3.1f;
        slice.gainMinDb = -1.9f;
        slice.flags = std::uint8_t(i & 7);
        s.slices.push_back(slice);
    }
    if (hitPoints > 0) {
        s.hit.id = 7;
        s.hit.pre = 10;
        for (std::size_t j = 0; j < hitPoints; ++j) {
            const float x = 0.001f * float(j);
            s.hit.inMin.push_back(-x);
            s.hit.inMax.push_back(x);
            s.hit.outMin.push_back(-0.5f * x);
            s.hit.outMax.push_back(0.5f * x);
            s.hit.gain.push_back(2.5f - x);
            s.hit.flags.push_back(std::uint8_t(j & 3));
        }
    }
    for (int b = 0; b < 32; ++b) {
        s.specTransient[b] = -40.0f + 0.37f * float(b);
        s.specTonal[b] = -50.0f + 0.41f * float(b);
    }
    return s;
}

void metersText(benchmark::State& state)
{
    const MeterSnapshot snapshot = snapshotWith(std::size_t(state.range(0)), std::size_t(state.range(1)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = webhost::compactJson(VarnossQZ::metersObject(snapshot));
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = double(bytes);
}

// The object alone, without the text.
void metersObject(benchmark::State& state)
{
    const MeterSnapshot snapshot = snapshotWith(std::size_t(state.range(0)), std::size_t(state.range(1)));
    for (auto _ : state) {
        const webhost::json object = VarnossQZ::metersObject(snapshot);
        benchmark::DoNotOptimize(&object);
    }
}

} // namespace

// The page polls every 33 ms.
BENCHMARK(metersText)->Args({33, 0})->Args({33, 610})->Args({8192, 610})->Unit(benchmark::kMicrosecond);
BENCHMARK(metersObject)->Args({33, 0})->Args({33, 610})->Args({8192, 610})->Unit(benchmark::kMicrosecond);
