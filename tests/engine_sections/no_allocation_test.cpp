// Nothing is allocated while processing: configuration changes, crossover automation and
// quality changes only redesign and clear what prepare sized.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/linear_phase_crossover.h"
#include "engine/multiband_section.h"
#include "engine/shaper_engine.h"
#include "engine/spectral_splitter.h"
#include "section_signals.h"

namespace {

// Both atomics are constant-initialised, so an operator new that runs during static initialisation
// already finds counting false.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

// The memory comes from malloc, not operator new, so the replaced operators below can call this
// without recursing.
void* allocate(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, so a request for zero bytes
    // asks for one.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// The extra a + sizeof(void*) bytes cover the worst rounding plus the slot for the original
// pointer. With size 100, alignment 32 and raw at 0x1010, the address moves to 0x1018 and rounds
// up to 0x1020; raw is stored at 0x1018, and the block ends at 0x1084, inside the 140 bytes
// obtained.
void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = static_cast<std::size_t>(alignment);
    // Over-allocate and keep the original pointer just below the aligned block.
    void* raw = std::malloc(size + a + sizeof(void*));
    if (!raw)
        throw std::bad_alloc();
    // Skipping one pointer's width before rounding up guarantees room for the slot even when raw
    // is already aligned. The mask works because alignments are powers of two.
    auto address = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
    address = (address + a - 1) & ~(static_cast<std::uintptr_t>(a) - 1);
    reinterpret_cast<void**>(address)[-1] = raw;
    return reinterpret_cast<void*>(address);
}

// Takes only pointers from allocateAligned, since it reads the slot just below p. Deleting null is
// legal and has no such slot, hence the check.
void releaseAligned(void* p)
{
    if (p)
        std::free(static_cast<void**>(p)[-1]);
}

}  // namespace

// Replacements of the global operators must stand outside any namespace. They serve the whole
// program, so allocations made inside the engine or by the standard containers are counted too, on
// whichever thread they happen.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// Must report failure as null, so the exception from allocate ends here.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
// Unaligned blocks are malloc's own pointers and go straight to free. The aligned forms further
// down must use releaseAligned, because their pointers lie inside the malloc block.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { releaseAligned(p); }

namespace VarnossQZ {
namespace {

// Counts for its lifetime. Not nestable: an inner one would zero the shared count and switch
// counting off when it ends.
struct Counting {
    Counting()
    {
        allocations = 0;
        counting = true;
    }
    ~Counting() { counting = false; }
    long count() const { return allocations.load(); }
};

// Shows that the replaced operators are really in use; without this, the zero counts expected
// below could pass with nothing being counted.
TEST(NoAllocation, CounterSeesAllocations)
{
    long seen;
    {
        Counting c;
        std::vector<int> v(10);
        seen = c.count();
    }
    EXPECT_GE(seen, 1);
}

TEST(NoAllocation, EngineAcrossConfigurationChangesAndAutomation)
{
    for (double rate : {48000.0, 192000.0}) {
        ShaperEngine engine;
        engine.prepare(rate);
        engine.setEditorOpen(true);
        ShaperSettings s;
        s.attack = 0.5;
        s.multiband = true;
        engine.setParameters(s, false);
        engine.reset();

        std::vector<float> left(256), right(256);
        unsigned seed = 1;
        // Declared outside the counted scope so that the check runs after counting stops;
        // otherwise allocations by the test framework could be included.
        long allocated;
        {
            Counting c;
            for (int block = 0; block < 400; ++block) {
                // Crossover automation every block, configuration changes now and then.
                s.crossover1 = 100 + (block % 50) * 10;
                // The first crossover sweeps 100 to 590 and the second 3000 down to 1840, so they
                // never cross.
                s.crossover2 = 3000 - (block % 30) * 40;
                s.bands[block % 4].attack = (block % 7) / 7.0 - 0.5;
                // The differing periods (24, 36, 44, 52, 68) make the switches meet in changing
                // combinations. All of them fire at block 0, so multiband, set above, is off until
                // block 68.
                if (block % 24 == 0)
                    s.mbPhase = 1 - s.mbPhase;
                if (block % 36 == 0)
                    s.mbBands = 2 + (block / 36) % 3;
                if (block % 44 == 0)
                    s.spectral = !s.spectral;
                if (block % 52 == 0)
                    s.quality = (s.quality + 1) % 3;
                if (block % 68 == 0)
                    s.multiband = !s.multiband;
                s.stereoLink = (block / 25) % 2 == 0;
                s.transient = (block % 11) - 5;
                engine.setParameters(s, false);
                for (std::size_t i = 0; i < left.size(); ++i) {
                    left[i] = static_cast<float>(noise(seed));
                    right[i] = -left[i];
                }
                // Input and output are the same buffers, so this runs the engine in place.
                const float* in[2] = {left.data(), right.data()};
                float* out[2] = {left.data(), right.data()};
                BlockGainPeaks peaks;
                engine.processBlock(in, out, 2, 256, peaks);
                if (block % 8 == 0)
                    engine.takeSpectralLevels();
                if (block == 200)
                    engine.reset();
            }
            allocated = c.count();
        }
        EXPECT_EQ(allocated, 0) << rate;
    }
}

TEST(NoAllocation, SectionsAcrossRedesigns)
{
    MultibandSection section;
    section.prepare(96000);
    SpectralSplitter splitter, chunked;
    splitter.prepare(96000);
    chunked.prepare(96000);
    std::vector<double> chunk[4];
    for (auto& c : chunk)
        c.assign(64, 0.0);
    LinearPhaseCrossover crossover;
    crossover.setup(96000, 8192, 1024);
    long allocated;
    {
        Counting c;
        ShaperSettings s;
        const ThresholdLevels levels = thresholdLevelsFrom(-40);
        BandGains gains;
        for (int i = 0; i < 30000; ++i) {
            // Thirty redesigns, the first at i = 0, take the band count through 2, 3 and 4 and
            // swap the phase every 2000 samples.
            if (i % 1000 == 0) {
                s.crossover1 = 50 + i / 100.0;
                section.setParameters(s);
                section.setBandCountAndPhase(2 + (i / 1000) % 3, (i / 2000) % 2, true);
                splitter.configure((i / 1000) % 3);
                chunked.configure((i / 1000) % 3);
                const double f[3] = {100.0 + i / 50.0, 2000, 9000};
                crossover.setFrequencies(2 + (i / 3000) % 3, f);
            }
            const double x[2] = {std::sin(i * 0.01), std::cos(i * 0.013)};
            const double fast[2] = {0.5, 0.5}, hold[2] = {0.4, 0.4};
            section.detectBands(x, i % 5000 < 2500, fast, hold, levels, true, gains);
            double sum[2], dry[2], bands[8];
            section.splitAndSum(x, x, sum, dry);
            crossover.processSample(x, bands);
            double wl = x[0], wr = x[1], dl = x[0], dr = x[1];
            splitter.processSample(wl, wr, dl, dr);
            for (int c = 0; c < 4; ++c)
                chunk[c][static_cast<std::size_t>(i % 64)] = x[c % 2];
            // The redesigns do not line up with the chunks: at i = 1000, 40 samples are already
            // gathered, and they are processed under the new configuration.
            if (i % 64 == 63)
                chunked.processChunk(chunk[0].data(), chunk[1].data(), chunk[2].data(), chunk[3].data(), 64);
        }
        // The resets stay inside the counted scope because they must not allocate either.
        splitter.reset();
        crossover.reset();
        section.reset();
        allocated = c.count();
    }
    EXPECT_EQ(allocated, 0);
}

// The linear-phase crossover's chunk form, in chunks of every length, across redesigns and band
// count changes, both instruction sets.
TEST(NoAllocation, LinearPhaseChunks)
{
    for (bool wide : {true, false}) {
        LinearPhaseCrossover crossover;
        crossover.setWideInstructions(wide);
        crossover.setup(48000, 4096, 512);
        std::vector<double> in(2 * 700), out(16 * 700);
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = std::sin(0.01 * static_cast<double>(i));
        long allocated;
        {
            Counting c;
            for (int round = 0; round < 40; ++round) {
                const double f[3] = {100.0 + 20 * round, 2000, 9000};
                crossover.setFrequencies(2 + round % 3, f);
                // Every fifth round takes 700 samples, more than the partition of 512; the others
                // take 1 to 64, such as 38 in round 1.
                const int n = round % 5 == 4 ? 700 : 1 + (round * 37) % 64;
                // The stride of 16 leaves room beyond the two values per band, at most 8 for four
                // bands.
                crossover.processChunk(in.data(), n, out.data(), 16);
            }
            crossover.reset();
            allocated = c.count();
        }
        EXPECT_EQ(allocated, 0) << wide;
    }
}

}  // namespace
}  // namespace VarnossQZ
