// Forward + backward real transform pairs, this library (SSE2, and AVX where the processor has
// it) beside KissFFT's real transform.
#include "sdk/fft/fft.h"

#include "engine/processor_features.h"

#include <benchmark/benchmark.h>
#include <kiss_fftr.h>

#include <cmath>
#include <vector>

namespace {

// The signal depends only on the index, so this library and KissFFT transform the same n samples
// in every run. The caller provides room for n floats.
void fillSignal(float* x, int n) {
    for (int i = 0; i < n; ++i) x[i] = float(std::sin(0.01 * i) + 0.25 * std::cos(0.37 * i));
}

// Both flags are template arguments, so each registered variant is a function of its own with no
// choice left inside the timed loop. The forward step starts from the same time buffer in every
// iteration and the backward step writes to a separate one, so values do not build up from pass to
// pass.
template <bool ordered, bool wide>
void qzPair(benchmark::State& state) {
    // Checked before anything is allocated, so the early return has nothing to free.
    if (wide && !VarnossQZ::processorHasAvx()) {
        state.SkipWithError("no AVX on this processor");
        return;
    }
    const int n = int(state.range(0));
    qzfft::Setup* setup = qzfft::createRealSetup(n);
    auto buffer = [n] { return static_cast<float*>(qzfft::alignedMalloc(sizeof(float) * std::size_t(n))); };
    float* time = buffer();
    float* spectrum = buffer();
    float* result = buffer();
    float* work = buffer();
    fillSignal(time, n);
    for (auto _ : state) {
        if (ordered) {
            qzfft::transformOrdered(setup, time, spectrum, work, qzfft::Direction::Forward, wide);
            qzfft::transformOrdered(setup, spectrum, result, work, qzfft::Direction::Backward, wide);
        } else {
            qzfft::transform(setup, time, spectrum, work, qzfft::Direction::Forward, wide);
            qzfft::transform(setup, spectrum, result, work, qzfft::Direction::Backward, wide);
        }
        // Without these two the compiler could treat the output as unused and drop the work being
        // timed.
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    // One item is one forward and backward pair, so the item rate reads as pairs per second.
    state.SetItemsProcessed(state.iterations());
    for (float* p : {time, spectrum, result, work}) qzfft::alignedFree(p);
    qzfft::destroySetup(setup);
}

// The backward transforms of a stereo pair as the linear-phase crossover needs them: two full
// transforms (range(1) = 0) or only the halves that overlap-save keeps, side by side (1).
void qzStereoBackward(benchmark::State& state) {
    // Decided at run time here, unlike in qzPair, so the label has to tell which path was
    // measured.
    const bool wide = VarnossQZ::processorHasAvx();
    const int n = int(state.range(0));
    qzfft::Setup* setup = qzfft::createRealSetup(n);
    auto buffer = [n] { return static_cast<float*>(qzfft::alignedMalloc(sizeof(float) * std::size_t(n))); };
    float* spectra[2] = {buffer(), buffer()};
    float* halves = buffer();
    float* work = buffer();
    for (float* s : spectra) fillSignal(s, n);
    for (auto _ : state) {
        if (state.range(1) != 0) {
            // One call serves both channels, and one buffer of n floats holds both results: for n
            // = 1024, 512 samples each.
            qzfft::backwardSecondHalves(setup, spectra[0], spectra[1], halves, work, wide);
        } else {
            for (float* s : spectra) qzfft::transform(setup, s, s, work, qzfft::Direction::Backward, wide);
        }
        benchmark::DoNotOptimize(halves);
        benchmark::ClobberMemory();
    }
    state.SetLabel(wide ? "AVX" : "SSE2");
    state.SetItemsProcessed(state.iterations());
    for (float* p : {spectra[0], spectra[1], halves, work}) qzfft::alignedFree(p);
    qzfft::destroySetup(setup);
}

void kissPair(benchmark::State& state) {
    const int n = int(state.range(0));
    // The second argument selects the direction, 0 forward and 1 inverse. With null memory
    // arguments KissFFT allocates the plan itself, hence the kiss_fftr_free calls at the end.
    kiss_fftr_cfg forward = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    kiss_fftr_cfg backward = kiss_fftr_alloc(n, 1, nullptr, nullptr);
    std::vector<float> time(std::size_t(n), 0.0f);
    std::vector<float> result(std::size_t(n), 0.0f);
    // A real transform of n samples has n / 2 + 1 complex bins, 257 for n = 512.
    std::vector<kiss_fft_cpx> spectrum(std::size_t(n / 2 + 1));
    fillSignal(time.data(), n);
    for (auto _ : state) {
        kiss_fftr(forward, time.data(), spectrum.data());
        kiss_fftri(backward, spectrum.data(), result.data());
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    kiss_fftr_free(forward);
    kiss_fftr_free(backward);
}

// Doubling from 512 to 32768 gives seven sizes, all even as kiss_fftr requires.
void sizes(benchmark::internal::Benchmark* b) {
    for (int n = 512; n <= 32768; n *= 2) b->Arg(n);
}

}  // namespace

BENCHMARK(qzPair<false, false>)->Name("QzFft/internal")->Apply(sizes);
BENCHMARK(qzPair<true, false>)->Name("QzFft/ordered")->Apply(sizes);
BENCHMARK(qzPair<false, true>)->Name("QzFft/internal_avx")->Apply(sizes);
BENCHMARK(qzPair<true, true>)->Name("QzFft/ordered_avx")->Apply(sizes);
// The product of the two lists makes six runs, so each size is measured both ways.
BENCHMARK(qzStereoBackward)->Name("QzFft/stereo_backward")->ArgNames({"size", "halves"})->ArgsProduct({{1024, 2048, 4096}, {0, 1}});
BENCHMARK(kissPair)->Name("KissFftr")->Apply(sizes);
