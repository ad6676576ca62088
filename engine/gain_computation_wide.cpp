#include "engine/gain_computation_wide.h"

#include "engine/gain_math_quad.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace VarnossQZ {

namespace {

// The fields of four GainComputations and their linear gains, lane by lane.
struct GainLanes {
    __m256d attackRatioDb, sustainRatioDb, attackWeight, sustainWeight, attackGainDb, sustainGainDb, totalDb, gain;
};

// What the band pass keeps in registers after storing its lanes.
struct ShownLanes {
    __m256d attackGainDb, sustainGainDb, gain;
};

// The levels of a four-lane pass; they, the amounts and the weights are read where they are
// used, so that they need not be held (or spilled) across the logs.
struct LevelSources {
    const double* fast;
    const double* slow;
    const double* hold;
};

// Which lanes compute a part: those with an amount, or all where forced.
__attribute__((target("avx"), always_inline)) inline __m256d partMask(__m256d amount, bool force)
{
    const __m256d zero = _mm256_setzero_pd();
    const __m256d forced = force ? _mm256_cmp_pd(zero, zero, _CMP_EQ_OQ) : zero;
    return _mm256_or_pd(_mm256_cmp_pd(amount, zero, _CMP_NEQ_UQ), forced);
}

// The sustain amount times its factor: a negative one counts double.
__attribute__((target("avx"), always_inline)) inline __m256d scaledSustainOf(__m256d s)
{
    const __m256d factor = select4(_mm256_cmp_pd(s, _mm256_setzero_pd(), _CMP_GE_OQ), all4(1.0), all4(2.0));
    return _mm256_mul_pd(factor, s);
}

// The amounts, read for each pass, and what follows from them alone.
struct AmountSources {
    const double* attackAmount;
    const double* sustainAmount;
    bool force;
    __attribute__((target("avx"), always_inline)) __m256d attack() const { return _mm256_loadu_pd(attackAmount); }
    __attribute__((target("avx"), always_inline)) __m256d sustain() const { return _mm256_loadu_pd(sustainAmount); }
    __attribute__((target("avx"), always_inline)) __m256d attackPart(__m256d a) const { return partMask(a, force); }
    __attribute__((target("avx"), always_inline)) __m256d sustainPart(__m256d s) const { return partMask(s, force); }
    __attribute__((target("avx"), always_inline)) __m256d scaledSustain(__m256d s) const { return scaledSustainOf(s); }
};

// Amounts that stay the same over a run, and what follows from them, worked out once.
struct FixedAmounts {
    __m256d attackAmount, attackMask, sustainAmount, sustainMask, scaled;
    __attribute__((target("avx"), always_inline)) __m256d attack() const { return attackAmount; }
    __attribute__((target("avx"), always_inline)) __m256d sustain() const { return sustainAmount; }
    __attribute__((target("avx"), always_inline)) __m256d attackPart(__m256d) const { return attackMask; }
    __attribute__((target("avx"), always_inline)) __m256d sustainPart(__m256d) const { return sustainMask; }
    __attribute__((target("avx"), always_inline)) __m256d scaledSustain(__m256d) const { return scaled; }
};

__attribute__((target("avx"), always_inline)) inline FixedAmounts fixedAmounts(const AmountSources& from)
{
    const __m256d a = from.attack(), s = from.sustain();
    return {a, from.attackPart(a), s, from.sustainPart(s), from.scaledSustain(s)};
}

// Each lane's own knee weights.
struct WeightLanes {
    const double* attack;
    const double* sustain;
    __attribute__((target("avx"), always_inline)) __m256d attackLanes() const { return _mm256_loadu_pd(attack); }
    __attribute__((target("avx"), always_inline)) __m256d sustainLanes() const { return _mm256_loadu_pd(sustain); }
};

// One channel's knee weights, the same for all its bands.
struct SharedWeights {
    const double* attack;
    const double* sustain;
    __attribute__((target("avx"), always_inline)) __m256d attackLanes() const { return _mm256_broadcast_sd(attack); }
    __attribute__((target("avx"), always_inline)) __m256d sustainLanes() const { return _mm256_broadcast_sd(sustain); }
};

// computeTransientGainPairWithWeights and linearGains on four lanes, each field stored to `out`
// as soon as it is known: the attack part first, then the sustain part, so that few values are
// live at once. Without `every`, only the linear gains go to `out` (as a run does for all
// samples but its last).
template <bool every = true, class Amounts, class Weights>
__attribute__((target("avx"), always_inline)) inline ShownLanes gainLanes(const Amounts& amounts,
                                                                         const LevelSources& in, Weights weights,
                                                                         double floor, GainQuadOutput& out)
{
    const __m256d floors = _mm256_set1_pd(floor);
    const __m256d f = atLeastQuad(_mm256_loadu_pd(in.fast), floors);

    const __m256d a = amounts.attack();
    const __m256d attack = amounts.attackPart(a);
    const __m256d attackR =
        _mm256_and_pd(attack, ratioDbQuad(_mm256_div_pd(f, atLeastQuad(_mm256_loadu_pd(in.slow), floors))));
    const __m256d attackW = _mm256_and_pd(attack, weights.attackLanes());
    const __m256d attackGain = _mm256_and_pd(
        attack, limitGainDbQuad(_mm256_mul_pd(_mm256_mul_pd(attackR, a), attackW)));
    if constexpr (every) _mm256_storeu_pd(out.attackRatioDb, attackR);
    if constexpr (every) _mm256_storeu_pd(out.attackWeight, attackW);
    if constexpr (every) _mm256_storeu_pd(out.attackGainDb, attackGain);

    const __m256d s = amounts.sustain();
    const __m256d sustain = amounts.sustainPart(s);
    const __m256d sustainR =
        _mm256_and_pd(sustain, ratioDbQuad(_mm256_div_pd(atLeastQuad(_mm256_loadu_pd(in.hold), floors), f)));
    const __m256d sustainW = _mm256_and_pd(sustain, weights.sustainLanes());
    const __m256d sustainGain = _mm256_and_pd(
        sustain, limitGainDbQuad(_mm256_mul_pd(_mm256_mul_pd(amounts.scaledSustain(s), sustainR), sustainW)));
    if constexpr (every) _mm256_storeu_pd(out.sustainRatioDb, sustainR);
    if constexpr (every) _mm256_storeu_pd(out.sustainWeight, sustainW);
    if constexpr (every) _mm256_storeu_pd(out.sustainGainDb, sustainGain);

    const __m256d total = limitNumberDbQuad(_mm256_add_pd(attackGain, sustainGain));
    const __m256d magnitude = _mm256_andnot_pd(all4(-0.0), total);
    const __m256d totalDb = _mm256_andnot_pd(_mm256_cmp_pd(magnitude, all4(1e-6), _CMP_LT_OQ), total);
    if constexpr (every) _mm256_storeu_pd(out.totalDb, totalDb);

    // linearGains per lane. Its pick of 1 at 0 dB is left out: this exp gives exactly 1 for +0
    // and -0, and limited totals are never NaN.
    const __m256d gain = expQuad(_mm256_mul_pd(totalDb, all4(kDbToNeper)));
    _mm256_storeu_pd(out.gain, gain);
    return {attackGain, sustainGain, gain};
}

__attribute__((target("avx"), always_inline)) inline double firstLane(__m256d v)
{
    return _mm_cvtsd_f64(_mm256_castpd256_pd128(v));
}

// The largest key of the lanes in `used`, in every lane; NaN keys count as 0 (the gains computed
// here are limited and never NaN, so theirs need not be looked at).
template <bool mayBeNaN>
__attribute__((target("avx"), always_inline)) inline __m256d largestKey(__m256d& key, __m256d used)
{
    if constexpr (mayBeNaN)
        key = _mm256_and_pd(key, _mm256_cmp_pd(key, key, _CMP_ORD_Q));
    key = _mm256_and_pd(key, used);
    __m256d m = _mm256_max_pd(key, _mm256_permute_pd(key, 0x5));
    return _mm256_max_pd(m, _mm256_permute2f128_pd(m, m, 0x01));
}

// The first lane whose key is the largest one.
__attribute__((target("avx"), always_inline)) inline int firstLargest(__m256d key, __m256d largest)
{
    return __builtin_ctz(static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(key, largest, _CMP_EQ_OQ))) | 16u);
}

// summarizeBands over the lanes in `used` (lanes from some point on left out): a lane wins where
// its key is the largest, the first of equals, and only where that key is above 0, the start.
template <bool gainsMayBeNaN>
__attribute__((target("avx"), always_inline)) inline GainComputation summarizeLanes(const GainLanes& v,
                                                                                   const GainQuadOutput& lanes,
                                                                                   __m256d used)
{
    const __m256d signBit = all4(-0.0);
    const __m256d zero = _mm256_setzero_pd();
    GainComputation s;

    __m256d key = _mm256_andnot_pd(signBit, v.attackGainDb);
    __m256d largest = largestKey<gainsMayBeNaN>(key, used);
    s.attackGainDb = firstLane(largest) > 0.0 ? lanes.attackGainDb[firstLargest(key, largest) & 3] : 0.0;

    key = _mm256_andnot_pd(signBit, v.sustainGainDb);
    largest = largestKey<gainsMayBeNaN>(key, used);
    s.sustainGainDb = firstLane(largest) > 0.0 ? lanes.sustainGainDb[firstLargest(key, largest) & 3] : 0.0;

    // A weight may be NaN whoever computed the gains.
    key = _mm256_mul_pd(v.attackRatioDb, v.attackWeight);
    largest = largestKey<true>(key, used);
    const int attackLane = firstLargest(key, largest) & 3;
    const bool attackWins = firstLane(largest) > 0.0;
    s.attackRatioDb = attackWins ? lanes.attackRatioDb[attackLane] : 0.0;
    s.attackWeight = attackWins ? lanes.attackWeight[attackLane] : 0.0;

    key = _mm256_mul_pd(v.sustainRatioDb, v.sustainWeight);
    largest = largestKey<true>(key, used);
    const int sustainLane = firstLargest(key, largest) & 3;
    const bool sustainWins = firstLane(largest) > 0.0;
    s.sustainRatioDb = sustainWins ? lanes.sustainRatioDb[sustainLane] : 0.0;
    s.sustainWeight = sustainWins ? lanes.sustainWeight[sustainLane] : 0.0;

    // Above and below the starting 0; NaN lanes drop out.
    const __m256d total = _mm256_and_pd(v.totalDb, used);
    __m256d hi = _mm256_max_pd(total, zero);
    __m256d lo = _mm256_min_pd(total, zero);
    hi = _mm256_max_pd(hi, _mm256_permute_pd(hi, 0x5));
    lo = _mm256_min_pd(lo, _mm256_permute_pd(lo, 0x5));
    hi = _mm256_max_pd(hi, _mm256_permute2f128_pd(hi, hi, 0x01));
    lo = _mm256_min_pd(lo, _mm256_permute2f128_pd(lo, lo, 0x01));
    const double h = firstLane(hi), l = firstLane(lo);
    s.totalDb = h >= -l ? h : l;
    return s;
}

// Lanes 0 and 2 end with the stronger of lanes 0, 1 and of lanes 2, 3 (the first of equals).
__attribute__((target("avx"), always_inline)) inline __m256d pairwise(__m256d gain, __m256d& strength)
{
    const __m256d otherGain = _mm256_permute_pd(gain, 0x5);
    const __m256d otherStrength = _mm256_permute_pd(strength, 0x5);
    const __m256d later = _mm256_cmp_pd(otherStrength, strength, _CMP_GT_OQ);
    strength = select4(later, otherStrength, strength);
    return select4(later, otherGain, gain);
}

// The summary's attack and sustain gains (summarizeLanes' first two choices), low and high:
// the first of the strongest of each, found pairwise (a later lane wins only where it is
// strictly stronger, and only a strength above the start of 0 counts); lanes outside `used`
// have no strength. Without branches or loads: which band wins changes from sample to sample.
__attribute__((target("avx"), always_inline)) inline __m128d shownGainsOf(const ShownLanes& v, __m256d used)
{
    const __m256d signBit = all4(-0.0);
    __m256d attackStrength = _mm256_and_pd(_mm256_andnot_pd(signBit, v.attackGainDb), used);
    __m256d sustainStrength = _mm256_and_pd(_mm256_andnot_pd(signBit, v.sustainGainDb), used);
    const __m256d attack = pairwise(v.attackGainDb, attackStrength);
    const __m256d sustain = pairwise(v.sustainGainDb, sustainStrength);
    // Attack of lanes 0-1, sustain of lanes 0-1, attack of lanes 2-3, sustain of lanes 2-3.
    const __m256d gain = _mm256_blend_pd(attack, _mm256_permute_pd(sustain, 0x5), 0xA);
    const __m256d strength = _mm256_blend_pd(attackStrength, _mm256_permute_pd(sustainStrength, 0x5), 0xA);
    const __m256d laterGain = _mm256_permute2f128_pd(gain, gain, 0x01);
    const __m256d laterStrength = _mm256_permute2f128_pd(strength, strength, 0x01);
    const __m256d later = _mm256_cmp_pd(laterStrength, strength, _CMP_GT_OQ);
    const __m128d picked = _mm256_castpd256_pd128(select4(later, laterGain, gain));
    const __m128d pickedStrength = _mm256_castpd256_pd128(select4(later, laterStrength, strength));
    return _mm_and_pd(_mm_cmpgt_pd(pickedStrength, _mm_setzero_pd()), picked);
}

// A summary of the shown gains alone, the rest 0, stored in whole vectors rather than built
// field by field and copied.
__attribute__((target("avx"), always_inline)) inline void storeShownGains(GainComputation& g, __m128d shown)
{
    _mm256_storeu_pd(&g.attackRatioDb, _mm256_setzero_pd());
    _mm_storeu_pd(&g.attackGainDb, shown);
    _mm_store_sd(&g.totalDb, _mm_setzero_pd());
}

// A whole summary stored as the shown one is: in vectors built from its fields, which stay in
// registers (a copy of the struct would go through the stack and stall on reading it back).
__attribute__((target("avx"), always_inline)) inline void storeSummary(GainComputation& g, const GainComputation& s)
{
    _mm256_storeu_pd(&g.attackRatioDb,
                     _mm256_set_pd(s.sustainWeight, s.attackWeight, s.sustainRatioDb, s.attackRatioDb));
    _mm_storeu_pd(&g.attackGainDb, _mm_set_pd(s.sustainGainDb, s.attackGainDb));
    _mm_store_sd(&g.totalDb, _mm_set_sd(s.totalDb));
}

// All lanes below `bands`.
__attribute__((target("avx"), always_inline)) inline __m256d lanesBelow(int bands)
{
    return _mm256_cmp_pd(_mm256_set_pd(3.0, 2.0, 1.0, 0.0), _mm256_set1_pd(static_cast<double>(bands)), _CMP_LT_OQ);
}

// The same for a count of 1 to 4, from a table.
__attribute__((target("avx"), always_inline)) inline __m256d firstLanes(int count)
{
    constexpr std::uint64_t on = ~std::uint64_t{0};
    alignas(32) static constexpr std::uint64_t masks[5][4] = {
        {0, 0, 0, 0}, {on, 0, 0, 0}, {on, on, 0, 0}, {on, on, on, 0}, {on, on, on, on}};
    return _mm256_castsi256_pd(_mm256_load_si256(reinterpret_cast<const __m256i*>(masks[count])));
}

__attribute__((target("avx"), always_inline)) inline GainLanes loadLanes(const GainQuadOutput& in)
{
    return {_mm256_loadu_pd(in.attackRatioDb), _mm256_loadu_pd(in.sustainRatioDb), _mm256_loadu_pd(in.attackWeight),
            _mm256_loadu_pd(in.sustainWeight), _mm256_loadu_pd(in.attackGainDb), _mm256_loadu_pd(in.sustainGainDb),
            _mm256_loadu_pd(in.totalDb),       _mm256_loadu_pd(in.gain)};
}

// The band results are stored four and three fields at a time.
static_assert(offsetof(GainComputation, sustainRatioDb) == 8 && offsetof(GainComputation, attackWeight) == 16 &&
              offsetof(GainComputation, sustainWeight) == 24 && offsetof(GainComputation, attackGainDb) == 32 &&
              offsetof(GainComputation, sustainGainDb) == 40 && offsetof(GainComputation, totalDb) == 48);

// Rows of four lanes' values: row i holds lane i of a, b, c and d.
struct Rows {
    __m256d row[4];
};

__attribute__((target("avx"), always_inline)) inline Rows transpose(__m256d a, __m256d b, __m256d c, __m256d d)
{
    const __m256d ab0 = _mm256_unpacklo_pd(a, b);  // a0 b0 a2 b2
    const __m256d ab1 = _mm256_unpackhi_pd(a, b);  // a1 b1 a3 b3
    const __m256d cd0 = _mm256_unpacklo_pd(c, d);
    const __m256d cd1 = _mm256_unpackhi_pd(c, d);
    return {{_mm256_permute2f128_pd(ab0, cd0, 0x20), _mm256_permute2f128_pd(ab1, cd1, 0x20),
             _mm256_permute2f128_pd(ab0, cd0, 0x31), _mm256_permute2f128_pd(ab1, cd1, 0x31)}};
}

// The linear gains of the first `count` bands to gains[b][channel], linked to both channels.
__attribute__((target("avx"), always_inline)) inline void storeBandGains(__m256d gain, const GainQuadOutput& lanes,
                                                                        int count, int channel, bool linked,
                                                                        double gains[][2])
{
    if (linked) {
        if (count == 4) {
            const __m256d evens = _mm256_unpacklo_pd(gain, gain);  // bands 0, 0, 2, 2
            const __m256d odds = _mm256_unpackhi_pd(gain, gain);   // bands 1, 1, 3, 3
            _mm256_storeu_pd(gains[0], _mm256_permute2f128_pd(evens, odds, 0x20));
            _mm256_storeu_pd(gains[2], _mm256_permute2f128_pd(evens, odds, 0x31));
        } else {
            for (int b = 0; b < count; ++b) gains[b][0] = gains[b][1] = lanes.gain[b];
        }
    } else {
        for (int b = 0; b < count; ++b) gains[b][channel] = lanes.gain[b];
    }
}

}  // namespace

__attribute__((target("avx"))) GainComputation summarizeQuad(const GainQuadOutput& lanes)
{
    return summarizeLanes<true>(loadLanes(lanes), lanes, lanesBelow(4));
}

__attribute__((target("avx"))) GainComputation summarizeQuad(const GainQuadOutput& lanes, int bands)
{
    return summarizeLanes<true>(loadLanes(lanes), lanes, lanesBelow(bands));
}

__attribute__((target("avx"))) void computeTransientGainQuadWithWeights(const GainQuadInput& in, double floor,
                                                                       bool force, GainQuadOutput& out)
{
    gainLanes(AmountSources{in.attackAmount, in.sustainAmount, force}, {in.fast, in.slow, in.hold},
              WeightLanes{in.attackWeight, in.sustainWeight}, floor, out);
}

namespace {

template <bool force>
__attribute__((target("avx"), always_inline)) inline void bandGains(const BandQuadInput& in, int bands, int channel,
                                                                    bool linked, double floor, GainQuadOutput& lanes,
                                                                    BandGains& out, double gains[][2])
{
    const ShownLanes shown =
        gainLanes(AmountSources{in.attackAmount, in.sustainAmount, force}, {in.fast, in.slow, in.hold},
                  SharedWeights{&in.attackWeight, &in.sustainWeight}, floor, lanes);
    const int count = bands < 1 ? 1 : (bands > 4 ? 4 : bands);
    const auto storeGains = [&](int c) __attribute__((target("avx"), always_inline)) {
        storeBandGains(shown.gain, lanes, count, c, linked, gains);
    };
    if constexpr (!force) {
        // The editor is closed: peaks need the summary's gains, the audio the linear gains.
        const __m128d summary = shownGainsOf(shown, firstLanes(count));
        storeGains(channel);
        storeShownGains(out.summary[channel], summary);
        if (linked) storeShownGains(out.summary[1], summary);
        return;
    }
    const GainLanes v = loadLanes(lanes);
    const GainComputation summary = summarizeLanes<false>(v, lanes, firstLanes(count));

    // A GainComputation's first four fields from one row, the other three from a second.
    const Rows head = transpose(v.attackRatioDb, v.sustainRatioDb, v.attackWeight, v.sustainWeight);
    const Rows tail = transpose(v.attackGainDb, v.sustainGainDb, v.totalDb, v.totalDb);
    const auto store = [&](int b, int c) __attribute__((target("avx"), always_inline)) {
        GainComputation& g = out.bands[b][c];
        _mm256_storeu_pd(&g.attackRatioDb, head.row[b]);
        _mm_storeu_pd(&g.attackGainDb, _mm256_castpd256_pd128(tail.row[b]));
        _mm_store_sd(&g.totalDb, _mm256_extractf128_pd(tail.row[b], 1));
    };
    if (linked) {
        // Both channels alike.
        for (int b = 0; b < count; ++b) {
            store(b, 0);
            store(b, 1);
        }
        storeGains(0);
        storeSummary(out.summary[0], summary);
        storeSummary(out.summary[1], summary);
    } else {
        for (int b = 0; b < count; ++b) store(b, channel);
        storeGains(channel);
        storeSummary(out.summary[channel], summary);
    }
}

// The editor-open form out of line, so that the closed one, the hot one, has the registers to
// itself.
__attribute__((target("avx"), noinline)) void shownBandGains(const BandQuadInput& in, int bands, int channel,
                                                            bool linked, double floor, GainQuadOutput& lanes,
                                                            BandGains& out, double gains[][2])
{
    bandGains<true>(in, bands, channel, linked, floor, lanes, out, gains);
}

}  // namespace

__attribute__((target("avx"))) void computeBandGainsQuad(const BandQuadInput& in, int bands, int channel, bool linked,
                                                        double floor, bool force, GainQuadOutput& lanes,
                                                        BandGains& out, double gains[][2])
{
    if (force) {
        shownBandGains(in, bands, channel, linked, floor, lanes, out, gains);
        return;
    }
    bandGains<false>(in, bands, channel, linked, floor, lanes, out, gains);
}

__attribute__((target("avx"))) void computeBandGainsQuadRun(const BandQuadRun& in, int n, int bands, int channel,
                                                           bool linked, double floor, GainQuadOutput& lanes,
                                                           const BandQuadRunGains& out)
{
    const int count = bands < 1 ? 1 : (bands > 4 ? 4 : bands);
    const __m256d used = firstLanes(count);
    // Held in locals: the stores below might otherwise alias them and force a reload per sample.
    const double* const attackAmount = in.attackAmount;
    const double* const sustainAmount = in.sustainAmount;
    const double* const fast = in.fast;
    const double* const slow = in.slow;
    const double* const hold = in.hold;
    const double* const attackWeight = in.attackWeight;
    const double* const sustainWeight = in.sustainWeight;
    const std::ptrdiff_t amountStride = in.amountStride;
    const std::ptrdiff_t laneStride = in.laneStride;
    double(*const gains)[kMaxBands][2] = out.gains;
    double* const attackGainDb = out.attackGainDb;
    double* const sustainGainDb = out.sustainGainDb;
    const auto sample = [&](int j, auto every, const auto& amounts) __attribute__((target("avx"), always_inline)) {
        const std::ptrdiff_t levels = j * laneStride;
        const ShownLanes shown = gainLanes<decltype(every)::value>(
            amounts, {fast + levels, slow + levels, hold + levels},
            SharedWeights{attackWeight + j, sustainWeight + j}, floor, lanes);
        const __m128d summary = shownGainsOf(shown, used);
        storeBandGains(shown.gain, lanes, count, channel, linked, gains[j]);
        _mm_store_sd(attackGainDb + j, summary);
        _mm_storeh_pd(sustainGainDb + j, summary);
    };
    if (n <= 0) return;
    if (amountStride == 0) {
        // Resting amounts: what follows from them is worked out once.
        const FixedAmounts amounts = fixedAmounts(AmountSources{attackAmount, sustainAmount, false});
        for (int j = 0; j + 1 < n; ++j) sample(j, std::false_type{}, amounts);
        sample(n - 1, std::true_type{}, amounts);
    } else {
        const auto amountsAt = [&](int j) {
            return AmountSources{attackAmount + j * amountStride, sustainAmount + j * amountStride, false};
        };
        for (int j = 0; j + 1 < n; ++j) sample(j, std::false_type{}, amountsAt(j));
        sample(n - 1, std::true_type{}, amountsAt(n - 1));
    }
}

}  // namespace VarnossQZ
