/*
 * Splits a detection signal and an audio signal into the same frequency bands, derives a gain per
 * band and channel from the detection bands, and puts out the gain-weighted sum of the audio bands
 * beside a dry signal of matching phase or delay. Work goes sample by sample, detectBands first
 * and then splitAndSum, which uses the gains and bands left behind, or in runs through
 * processChunk, which does both. With phase_ 0 one split serves both signals while their inputs
 * agree bit for bit; the first difference separates them until reset. Rate, latency and fade
 * length come from prepare, so it precedes processing.
 */
#include "engine/multiband_section.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <immintrin.h>

#include "engine/dsp_math.h"
#include "engine/gain_computation_wide.h"

namespace VarnossQZ {

namespace {

// Both channels' weighted band sum side by side; a unit gain passes its band as it is. The
// count is fixed so that the sum unrolls.
template <int count>
__attribute__((always_inline)) inline __m128d weightedSum(const double gains[][2], const double* bands)
{
    const __m128d one = _mm_set1_pd(1.0);
    __m128d total = _mm_setzero_pd();
    for (int b = 0; b < count; ++b) {
        const __m128d g = _mm_loadu_pd(gains[b]);
        const __m128d band = _mm_loadu_pd(bands + 2 * b);
        const __m128d unit = _mm_cmpeq_pd(g, one);
        // Selects per channel: where the gain equals 1 the mask is all ones and the band's own
        // bits pass, elsewhere the product does. Gains {1, 0.5} on a band {0.3, 0.8} give the term
        // {0.3, 0.4}.
        total = _mm_add_pd(total, _mm_or_pd(_mm_and_pd(unit, band), _mm_andnot_pd(unit, _mm_mul_pd(band, g))));
    }
    return total;
}

// The chunk's band sums, sample j's bands from the detection split before ownFrom and from the
// audio split from there: weightedSum's operations per channel, two bands' terms at a time.
template <int count>
__attribute__((target("avx"))) void sumChunkWide(const double (*gains)[kMaxBands][2], const double* detectionBands,
                                                 const double* audioBands, int stride, int ownFrom, int n,
                                                 double* left, double* right)
{
    const __m256d one = _mm256_set1_pd(1.0);
    // The lambda's body is a function of its own, so it names the AVX target itself for the
    // intrinsics inside.
    const auto terms = [&](const double* g, const double* band) __attribute__((target("avx"), always_inline)) {
        const __m256d gain = _mm256_loadu_pd(g);
        const __m256d x = _mm256_loadu_pd(band);
        // The ordered compare is false for a gain that is not a number, which then goes through
        // the product, just as _mm_cmpeq_pd has it in weightedSum.
        const __m256d unit = _mm256_cmp_pd(gain, one, _CMP_EQ_OQ);
        return _mm256_or_pd(_mm256_and_pd(unit, x), _mm256_andnot_pd(unit, _mm256_mul_pd(x, gain)));
    };
    for (int j = 0; j < n; ++j) {
        // Both buffers use the same row index j, so changing over at ownFrom needs no offset.
        const double* bands = (j < ownFrom ? detectionBands : audioBands) + j * stride;
        const __m256d low = terms(gains[j][0], bands);  // bands 0 and 1
        // The terms are added to zero strictly in band order. Adding the two halves of a register
        // first would round differently and break the match with weightedSum.
        __m128d total = _mm_add_pd(_mm_setzero_pd(), _mm256_castpd256_pd128(low));
        total = _mm_add_pd(total, _mm256_extractf128_pd(low, 1));
        if constexpr (count > 2) {
            // With three bands all four lanes are loaded all the same and the upper two dropped,
            // so a row of gains and of bands must have room for a fourth band.
            const __m256d high = terms(gains[j][2], bands + 4);
            total = _mm_add_pd(total, _mm256_castpd256_pd128(high));
            if constexpr (count > 3)
                total = _mm_add_pd(total, _mm256_extractf128_pd(high, 1));
        }
        _mm_storel_pd(left + j, total);
        _mm_storeh_pd(right + j, total);
    }
}

}  // namespace

namespace {

// One step of a fade-in over `length` samples: false once it is done, else f is this sample's gain.
inline bool stepFade(int& done, int length, double& f)
{
    // The counter goes up before the division, so the fade never gives 0 and ends on exactly 1: a
    // length of 4 yields 0.25, 0.5, 0.75, 1, then false. On false f is not written, which is why
    // callers preset it to 1.
    if (done >= length)
        return false;
    ++done;
    f = static_cast<double>(done) / length;
    return true;
}

}  // namespace

// The lower limit of 2 guarantees at least one crossover; the upper one keeps band loops inside
// arrays sized by kMaxBands.
int clampBandCount(int bandCount)
{
    return std::clamp(bandCount, 2, kMaxBands);
}

// Redoes everything that depends on the rate. The linear crossover is set up before its latency is
// read, and the redesign and reset come last because they use the new rate and fade length.
void MultibandSection::prepare(double sampleRate)
{
    sampleRate_ = sanitiseSampleRate(sampleRate);
    const int k = rateFactor(sampleRate_);

    linearCrossover_.setup(sampleRate_, 4096 * k, 512 * k);
    const int linearLatency = linearCrossover_.latency();

    detectionCrossover_.setSampleRate(sampleRate_);
    audioCrossover_.setSampleRate(sampleRate_);

    // The dry signal is held back by exactly the linear crossover's latency, so that it lines up
    // with the band sum when phase_ is 1.
    dryDelay_.prepare(linearLatency);
    dryDelay_.setDelay(linearLatency);

    detectors_.prepare(sampleRate_);

    // Amount ramps last 10 ms, 480 samples at 48000 Hz, and at least one sample.
    const int rampLength = std::max(1, static_cast<int>(std::lround(0.01 * sampleRate_)));
    for (int b = 0; b < kMaxBands; ++b) {
        attackRamps_[b].setLength(rampLength);
        sustainRamps_[b].setLength(rampLength);
    }
    // Fades last 5 ms, 240 samples at 48000 Hz. This has to be set before reset, which copies it
    // into both fade counters to mark them finished.
    fadeLength_ = std::max(1, static_cast<int>(std::lround(0.005 * sampleRate_)));

    updateCrossovers();
    reset();
}

// Takes over new settings while processing goes on: nothing is reset here, and amounts move to
// their targets by ramps.
void MultibandSection::setParameters(const ShaperSettings& settings)
{
    const double wanted[kMaxBands - 1] = {settings.crossover1, settings.crossover2, settings.crossover3};
    bool changed = false;
    for (int i = 0; i < kMaxBands - 1; ++i) {
        // A frequency that is not finite is ignored and the previous one stays. Comparing first
        // avoids redesigning all the crossovers when nothing moved.
        if (std::isfinite(wanted[i]) && wanted[i] != crossoverHz_[i]) {
            crossoverHz_[i] = wanted[i];
            changed = true;
        }
    }
    if (changed)
        updateCrossovers();

    for (int b = 0; b < kMaxBands; ++b) {
        const BandSettings& band = settings.bands[b];
        // The finite check comes before the clamp, since std::clamp hands a NaN through unchanged.
        // An amount of 1.7 becomes 1.
        attackRamps_[b].setTarget(std::clamp(finiteOrZero(band.attack), -1.0, 1.0));
        sustainRamps_[b].setTarget(std::clamp(finiteOrZero(band.sustain), -1.0, 1.0));
        // Times that are not finite fall back to 10 and 200; finite ones are only limited to their
        // range.
        attackTimeMs_[b] = std::isfinite(band.attackTime) ? std::clamp(band.attackTime, 0.1, 500.0) : 10.0;
        sustainTimeMs_[b] = std::isfinite(band.sustainTime) ? std::clamp(band.sustainTime, 1.0, 10000.0) : 200.0;
    }
    // Without this nextAmounts would go on returning the stored amounts and the new targets would
    // never be reached.
    amountsResting_ = false;
    // Needed even when updateCrossovers has just run, because that call still used the old attack
    // and sustain times.
    updateBandTiming();
}

// Changes the layout of the bands, so all signal state is cleared. A phase other than 1 counts as
// 0, the minimum-phase path.
void MultibandSection::setBandCountAndPhase(int bandCount, int phase, bool restartFade)
{
    bandCount_ = clampBandCount(bandCount);
    phase_ = phase == 1 ? 1 : 0;
    updateCrossovers();
    reset();
    // Must follow reset, which marks both fades as finished. Zeroed counters make the next
    // fadeLength_ samples rise from 1 / fadeLength_ to 1.
    if (restartFade)
        detectionFade_ = audioFade_ = 0;
}

// Detection and audio split always get the same design; only then can one stand in for the other
// and hand over its filter states.
void MultibandSection::updateCrossovers()
{
    detectionCrossover_.design(bandCount_, crossoverHz_);
    audioCrossover_.design(bandCount_, crossoverHz_);
    linearCrossover_.setFrequencies(bandCount_, crossoverHz_);
    // The dry allpass is built from the sanitised frequencies the splits really use, not from
    // crossoverHz_. Otherwise a limited or spread crossover would leave the dry signal with a
    // different phase from the band sum.
    const double* used = detectionCrossover_.frequencies();
    for (int j = 0; j < bandCount_ - 1; ++j)
        dryAllpass_.setSection(j, designCrossoverSection(2, used[j], sampleRate_));
    updateBandTiming();
}

// Hands each band's times to the detectors, with a hold window derived from the band's lower edge,
// so it has to run again whenever times or crossovers change.
void MultibandSection::updateBandTiming()
{
    const double* used = detectionCrossover_.frequencies();
    for (int b = 0; b < kMaxBands; ++b) {
        // The lower edge of band b is crossover b - 1; the lowest band and those beyond the count
        // have 0. Three bands split at 200 and 2000 Hz give the edges 0, 200, 2000 and 0.
        const double edge = (b > 0 && b < bandCount_) ? used[b - 1] : 0.0;
        detectors_.setTimes(b, attackTimeMs_[b], sustainTimeMs_[b], holdWindowSamples(sampleRate_, edge));
    }
}

// First half of the sample-by-sample form. It leaves the gains in bandGain_ and the bands in
// detectionBands_, both of which splitAndSum reads for the same sample.
void MultibandSection::detectBands(const double detection[2], bool linked, const double fastLevel[2],
                                   const double holdLevel[2], const ThresholdLevels& levels, bool force,
                                   BandGains& out)
{
    if (wide_)
        detectBandsWith<true>(detection, linked, fastLevel, holdLevel, levels, force, out);
    else
        detectBandsWith<false>(detection, linked, fastLevel, holdLevel, levels, force, out);
}

// Splits the sample, steps the detectors and turns their levels into gains. With force set the
// gains are computed even if no band has an amount, so that there are results to show.
template <bool wide>
void MultibandSection::detectBandsWith(const double detection[2], bool linked, const double fastLevel[2],
                                   const double holdLevel[2], const ThresholdLevels& levels, bool force,
                                   BandGains& out)
{
    double in[2] = {finiteOrZero(detection[0]), finiteOrZero(detection[1])};
    double f = 1.0;
    if (stepFade(detectionFade_, fadeLength_, f)) {
        in[0] *= f;
        in[1] *= f;
    }
    const double* bands = detectionBands_;
    detectionCrossover_.process(in, detectionBands_);
    // The faded input is kept so that splitAndSum can tell whether the audio sample is the same
    // and these bands will do for it.
    const bool share = splitsShared_ && phase_ == 0;
    if (share) {
        sharedInput_[0] = in[0];
        sharedInput_[1] = in[1];
    }
    // Valid for one sample only: splitAndSum clears it after use, so bands of an earlier sample
    // are not taken for current ones.
    sharedFresh_ = share;

    // On the first unlinked sample after linked ones the right channel goes on from the left
    // channel's detector states instead of its own outdated ones.
    if (!linked && wasLinked_)
        detectors_.copyLeftToRight(bandCount_);
    wasLinked_ = linked;

    const int channels = linked ? 1 : 2;
    double attackWeight[2] = {0.0, 0.0};
    double sustainWeight[2] = {0.0, 0.0};
    double gate[2] = {0.0, 0.0};
    for (int c = 0; c < channels; ++c) {
        // The weights come from the full-band levels, so all bands of a channel share them.
        // Linked, entry 1 stays 0 and is not read.
        attackWeight[c] = kneeWeight(fastLevel[c], levels, 1e-12);
        sustainWeight[c] = kneeWeight(holdLevel[c], levels, 1e-12);
        // A band counts as transient only while the full-band level reaches the threshold.
        gate[c] = fastLevel[c] >= levels.level ? 0.0 : 1e300;
    }

    // Detectors first, then the gains of a channel's bands side by side. Bands beyond the
    // count have no amount.
    alignas(32) double movingA[kMaxBands];
    alignas(32) double movingS[kMaxBands];
    const double* amountA;
    const double* amountS;
    bool anyAmount = nextAmounts(movingA, movingS, amountA, amountS);
    // Kept apart from the call above on purpose: with force tested first, the short circuit would
    // skip nextAmounts and the ramps would stand still.
    anyAmount = anyAmount || force;
    // Runs before the early return, so the detectors keep following the signal while all amounts
    // are 0 and are up to date when one is turned up.
    detectors_.step(bands, bandCount_, linked, gate, wide);

    resultsLinked_ = linked;
    if (!anyAmount) {
        // Every part is skipped (and the editor closed): zero results and unit gains.
        results_ = Results::None;
        for (int b = 0; b < bandCount_; ++b)
            bandGain_[b][0] = bandGain_[b][1] = 1.0;
        // Reached only without force, so just the summaries are written; out.bands keeps what it
        // held.
        out.summary[0] = out.summary[1] = GainComputation{};
        return;
    }

    if constexpr (wide) {
        for (int c = 0; c < channels; ++c) {
            // A channel's bands lie side by side from this lane on, so one pointer per level is
            // enough for the quad.
            const int first = BandDetectors::lane(0, c);
            const BandQuadInput quad{amountA,
                                     amountS,
                                     detectors_.fastLanes() + first,
                                     detectors_.slowLanes() + first,
                                     detectors_.holdLanes() + first,
                                     attackWeight[c],
                                     sustainWeight[c]};
            computeBandGainsQuad(quad, bandCount_, c, linked, 1e-12, force, wideResults_[c], out, bandGain_);
        }
        results_ = Results::Wide;
    } else {
        computeGainsNarrow(linked, amountA, amountS, attackWeight, sustainWeight, force, detectors_.fastLanes(),
                           detectors_.slowLanes(), detectors_.holdLanes(), bandGain_, out);
        results_ = Results::Narrow;
    }
}

// Gives this sample's amounts and tells whether any of them is not 0. The pointers lead either to
// the stored resting amounts or to the caller's two buffers, so they are good only as long as
// those buffers are.
bool MultibandSection::nextAmounts(double movingA[], double movingS[], const double*& amountA,
                                   const double*& amountS)
{
    // Resting ramps give the same amounts sample after sample; they are stepped again only
    // once a target or the count may have changed.
    amountA = restingA_;
    amountS = restingS_;
    if (amountsResting_)
        return anyAmountResting_;
    // Bands beyond the count stay 0; the test below looks at fixed lanes and would otherwise take
    // leftovers for amounts.
    std::fill(movingA, movingA + kMaxBands, 0.0);
    std::fill(movingS, movingS + kMaxBands, 0.0);
    bool resting = true;
    for (int b = 0; b < bandCount_; ++b) {
        movingA[b] = attackRamps_[b].next();
        movingS[b] = sustainRamps_[b].next();
        // Asked after next, so the amounts stored below are those the ramps came to rest on.
        resting = resting && attackRamps_[b].resting() && sustainRamps_[b].resting();
    }
    const __m128d zero = _mm_setzero_pd();
    // Tests the lanes in pairs without a branch per band. Attack amounts {0, 0, 0.5, 0} set lane 0
    // through the second load, so the mask is 1 and the result true.
    const __m128d amountsSet = _mm_or_pd(
        _mm_or_pd(_mm_cmpneq_pd(_mm_loadu_pd(movingA), zero), _mm_cmpneq_pd(_mm_loadu_pd(movingA + 2), zero)),
        _mm_or_pd(_mm_cmpneq_pd(_mm_loadu_pd(movingS), zero), _mm_cmpneq_pd(_mm_loadu_pd(movingS + 2), zero)));
    const bool anyAmount = _mm_movemask_pd(amountsSet) != 0;
    amountA = movingA;
    amountS = movingS;
    // The sample on which the ramps come to rest still returns the caller's buffers; the stored
    // copy serves from the next call on.
    if (resting) {
        std::memcpy(restingA_, movingA, sizeof restingA_);
        std::memcpy(restingS_, movingS, sizeof restingS_);
        anyAmountResting_ = anyAmount;
        amountsResting_ = true;
    }
    return anyAmount;
}

// Reads the results of the last sample from whichever store its path filled. Linked, channel 0
// answers for both, since the wide path then leaves wideResults_[1] alone.
GainComputation MultibandSection::bandResult(int band, int channel) const
{
    const int c = resultsLinked_ ? 0 : channel;
    switch (results_) {
    case Results::Wide:
        return wideResults_[c].lane(band);
    case Results::Narrow:
        return narrowResults_.bands[band][c];
    case Results::None:
        break;
    }
    return GainComputation{};
}

void MultibandSection::setWideInstructions(bool on)
{
    // AVX code must not run on a processor without it, so a request to turn it on is granted only
    // after the check. Switching between samples is fine for bandResult, as results_ records which
    // form wrote last.
    wide_ = on && processorHasAvx();
    detectionCrossover_.setWideInstructions(wide_);
    audioCrossover_.setWideInstructions(wide_);
    linearCrossover_.setWideInstructions(wide_);
}

// Two bands (linked) or a band's two channels (unlinked) at a time.
void MultibandSection::computeGainsNarrow(bool linked, const double amountA[], const double amountS[],
                                          const double attackWeight[2], const double sustainWeight[2], bool force,
                                          const double* fastLanes, const double* slowLanes,
                                          const double* holdLanes, double gains[][2], BandGains& out)
{
    // The results go out as a whole only where the editor shows them.
    BandGains& results = narrowResults_;
    if (linked) {
        for (int b = 0; b < bandCount_; b += 2) {
            // With an odd count the last band is paired with itself: three bands go as (0, 1) and
            // (2, 2). Both lanes then hold equal values, so writing band 2 twice does no harm.
            const int next = b + 1 < bandCount_ ? b + 1 : b;
            const double a[2] = {amountA[b], amountA[next]};
            const double s[2] = {amountS[b], amountS[next]};
            const double fast[2] = {fastLanes[b], fastLanes[next]};
            const double slow[2] = {slowLanes[b], slowLanes[next]};
            const double hold[2] = {holdLanes[b], holdLanes[next]};
            // The two lanes are two bands of one linked signal, so both take the weight of channel
            // 0.
            const double wA[2] = {attackWeight[0], attackWeight[0]};
            const double wS[2] = {sustainWeight[0], sustainWeight[0]};
            GainComputation g0, g1;
            computeTransientGainPairWithWeights(a, s, fast, slow, hold, wA, wS, 1e-12, force, g0, g1);
            results.bands[b][0] = results.bands[b][1] = g0;
            results.bands[next][0] = results.bands[next][1] = g1;
            linearGains(g0.totalDb, g1.totalDb, gains[b][0], gains[next][0]);
            gains[b][1] = gains[b][0];
            gains[next][1] = gains[next][0];
        }
    } else {
        for (int b = 0; b < bandCount_; ++b) {
            // Here the two lanes are the channels of one band, so the weights are passed on as
            // they come, one per channel.
            const int left = BandDetectors::lane(b, 0), right = BandDetectors::lane(b, 1);
            const double a[2] = {amountA[b], amountA[b]};
            const double s[2] = {amountS[b], amountS[b]};
            const double fast[2] = {fastLanes[left], fastLanes[right]};
            const double slow[2] = {slowLanes[left], slowLanes[right]};
            const double hold[2] = {holdLanes[left], holdLanes[right]};
            computeTransientGainPairWithWeights(a, s, fast, slow, hold, attackWeight, sustainWeight, 1e-12, force,
                                                results.bands[b][0], results.bands[b][1]);
            linearGains(results.bands[b][0].totalDb, results.bands[b][1].totalDb, gains[b][0], gains[b][1]);
        }
    }
    out.summary[0] = summarizeBands(results, bandCount_, 0);
    out.summary[1] = linked ? out.summary[0] : summarizeBands(results, bandCount_, 1);
    // Only with force do the single bands' results leave this function; otherwise out.bands is not
    // written and the summaries are cut down by shownGainsOnly.
    if (force) {
        for (int b = 0; b < bandCount_; ++b)
            for (int c = 0; c < 2; ++c) out.bands[b][c] = results.bands[b][c];
    } else {
        out.summary[0] = shownGainsOnly(out.summary[0]);
        out.summary[1] = shownGainsOnly(out.summary[1]);
    }
}

// Condenses a channel's bands into one result. Each quantity is chosen on its own, so the fields
// may stem from different bands and need not add up to totalDb.
GainComputation MultibandSection::summarizeBands(const BandGains& gains, int bandCount, int channel)
{
    GainComputation s;
    // No bands give an all-zero result.
    if (bandCount <= 0)
        return s;
    const int count = std::min(bandCount, kMaxBands);
    // Kept in locals and chosen without branches: which band wins changes from sample to sample.
    double attackGain = 0.0, sustainGain = 0.0;
    double attackRatio = 0.0, attackWeight = 0.0, sustainRatio = 0.0, sustainWeight = 0.0;
    double hi = 0.0, lo = 0.0;
    for (int b = 0; b < count; ++b) {
        const GainComputation& g = gains.bands[b][channel];
        // The largest magnitude wins and keeps its sign: 3, -5 and 2 give -5. On a tie the lower
        // band stays.
        attackGain = std::fabs(g.attackGainDb) > std::fabs(attackGain) ? g.attackGainDb : attackGain;
        sustainGain = std::fabs(g.sustainGainDb) > std::fabs(sustainGain) ? g.sustainGainDb : sustainGain;
        // Ratio and weight are taken as a pair from the band with the largest product, so the
        // comparison has to be finished before either is overwritten. Starting from 0, a band
        // whose product is 0 or less never wins.
        const bool attackWins = g.attackRatioDb * g.attackWeight > attackRatio * attackWeight;
        attackRatio = attackWins ? g.attackRatioDb : attackRatio;
        attackWeight = attackWins ? g.attackWeight : attackWeight;
        const bool sustainWins = g.sustainRatioDb * g.sustainWeight > sustainRatio * sustainWeight;
        sustainRatio = sustainWins ? g.sustainRatioDb : sustainRatio;
        sustainWeight = sustainWins ? g.sustainWeight : sustainWeight;
        hi = std::max(hi, g.totalDb);
        lo = std::min(lo, g.totalDb);
    }
    s.attackGainDb = attackGain;
    s.sustainGainDb = sustainGain;
    s.attackRatioDb = attackRatio;
    s.attackWeight = attackWeight;
    s.sustainRatioDb = sustainRatio;
    s.sustainWeight = sustainWeight;
    // hi is at least 0 and lo at most 0, so this picks the total furthest from 0. Totals of 4, -6
    // and 1 give -6, because 4 is less than 6; 4 and -4 give 4.
    s.totalDb = hi >= -lo ? hi : lo;
    return s;
}

// Second half of the sample-by-sample form: weights the audio bands with the gains of the
// preceding detectBands and prepares the dry signal to match.
void MultibandSection::splitAndSum(const double in[2], const double dry[2], double sum[2], double dryOut[2])
{
    if (wide_)
        splitAndSumWide(in, dry, sum, dryOut);
    else
        splitAndSumWith<false>(in, dry, sum, dryOut);
}

// The template is inlined into this wrapper and so gets the AVX target here, while the narrow form
// stays free of it.
__attribute__((target("avx"))) void MultibandSection::splitAndSumWide(const double in[2], const double dry[2],
                                                                     double sum[2], double dryOut[2])
{
    splitAndSumWith<true>(in, dry, sum, dryOut);
}

template <bool wide>
__attribute__((always_inline)) inline void MultibandSection::splitAndSumWith(const double in[2], const double dry[2],
                                                                            double sum[2], double dryOut[2])
{
    double x[2] = {finiteOrZero(in[0]), finiteOrZero(in[1])};
    double f = 1.0;
    // Stepped once per sample; the same f scales the dry signal below, so both fade in together.
    if (stepFade(audioFade_, fadeLength_, f)) {
        x[0] *= f;
        x[1] *= f;
    }

    const double* bands = audioBands_;
    if (phase_ == 1) {
        linearCrossover_.processSample(x, audioBands_);
        for (int c = 0; c < 2; ++c)
            dryOut[c] = finiteOrZero(dry[c]) * f;
        dryDelay_.process(dryOut[0], dryOut[1]);
    } else {
        // Compares bits, not values: 0 and -0 count as different, which merely ends the sharing.
        // Equal bits into equal filter states give equal bands, so the second split can be saved.
        if (sharedFresh_ && std::memcmp(x, sharedInput_, sizeof sharedInput_) == 0) {
            bands = detectionBands_;
        } else {
            // From here on the two splits go their own ways, the audio split from the state
            // both had before this sample.
            if (splitsShared_)
                audioCrossover_.copyStateBeforeLastSampleFrom(detectionCrossover_);
            // Stays off until reset, because two splits with different histories do not return to
            // the same state when their inputs agree again.
            splitsShared_ = false;
            audioCrossover_.process(x, audioBands_);
        }
        sharedFresh_ = false;
        dryOut[0] = finiteOrZero(dry[0]) * f;
        dryOut[1] = finiteOrZero(dry[1]) * f;
        // The bands at unit gain sum to the input through the allpass of each crossover in use, so
        // the dry signal passes the same bandCount_ - 1 sections.
        if constexpr (wide)
            dryAllpass_.processWide(bandCount_ - 1, dryOut[0], dryOut[1]);
        else
            dryAllpass_.process(bandCount_ - 1, dryOut[0], dryOut[1]);
    }

    switch (bandCount_) {
    case 2: _mm_storeu_pd(sum, weightedSum<2>(bandGain_, bands)); break;
    case 3: _mm_storeu_pd(sum, weightedSum<3>(bandGain_, bands)); break;
    default: _mm_storeu_pd(sum, weightedSum<kMaxBands>(bandGain_, bands)); break;
    }
}

// Run form of detectBands followed by splitAndSum. An empty run does nothing, and each piece has
// at least one sample, as processChunkWith requires.
void MultibandSection::processChunk(const ChunkInput& in, int n, bool linked, const ThresholdLevels& levels,
                                    const ChunkOutput& out)
{
    // Longer runs go in pieces the chunk's stages hold.
    for (int done = 0; done < n; done += kMaxChunk) {
        const int count = std::min(n - done, kMaxChunk);
        // Fresh copies in each round, so `done` is added to the caller's pointers and not to ones
        // already moved. A run of two and a half kMaxChunk becomes two full pieces and a half one.
        ChunkInput part = in;
        ChunkOutput to = out;
        for (int c = 0; c < 2; ++c) {
            part.detection[c] += done;
            part.fastLevel[c] += done;
            part.holdLevel[c] += done;
            part.audio[c] += done;
            part.dry[c] += done;
            to.sum[c] += done;
            to.dry[c] += done;
            to.attackGainDb[c] += done;
            to.sustainGainDb[c] += done;
            // A null pointer has to stay null: the chunk code takes a null bandTotalDb as the sign
            // that the editor is closed.
            if (to.summary[c] != nullptr)
                to.summary[c] += done;
        }
        if (to.bandTotalDb != nullptr)
            to.bandTotalDb += done;
        if (wide_)
            processChunkWith<true>(part, count, linked, levels, to);
        else
            processChunkWith<false>(part, count, linked, levels, to);
    }
}

// Splits samples from..to - 1 of the chunk and leaves the filter states as they are right before
// sample `to`. Calls must therefore go forward without gaps; an empty range is skipped.
void MultibandSection::splitDetection(int from, int to)
{
    if (to > from)
        detectionCrossover_.processBlock(chunkDetection_ + 2 * from, to - from,
                                         chunkDetectionBands_ + from * kChunkBands, kChunkBands);
}

// Takes 1 to kMaxChunk samples through one stage after another: fades, detection split, detectors,
// gains, audio split, sum. Every stage keeps its results per sample in the chunk buffers for the
// later ones.
template <bool wide>
void MultibandSection::processChunkWith(const ChunkInput& in, int n, bool linked, const ThresholdLevels& levels,
                                        const ChunkOutput& out)
{
    // Both splits' inputs with their fades.
    for (int j = 0; j < n; ++j) {
        double d[2] = {finiteOrZero(in.detection[0][j]), finiteOrZero(in.detection[1][j])};
        double f = 1.0;
        if (stepFade(detectionFade_, fadeLength_, f)) {
            d[0] *= f;
            d[1] *= f;
        }
        chunkDetection_[2 * j] = d[0];
        chunkDetection_[2 * j + 1] = d[1];
    }
    for (int j = 0; j < n; ++j) {
        double x[2] = {finiteOrZero(in.audio[0][j]), finiteOrZero(in.audio[1][j])};
        double f = 1.0;
        if (stepFade(audioFade_, fadeLength_, f)) {
            x[0] *= f;
            x[1] *= f;
        }
        // Stored for the dry signal further down, since calling stepFade again would advance the
        // fade twice.
        chunkFade_[j] = f;
        chunkAudio_[2 * j] = x[0];
        chunkAudio_[2 * j + 1] = x[1];
    }

    // While the inputs agree the audio bands are the detection bands; where they part, the audio
    // split takes over the detection split's state from before that sample.
    const bool share = splitsShared_ && phase_ == 0;
    // Number of leading samples with equal inputs: n if they agree throughout, 0 if the splits are
    // not shared.
    int parted = 0;
    if (share) {
        const auto agree = [&](int j) {
            return std::memcmp(chunkAudio_ + 2 * j, chunkDetection_ + 2 * j, 2 * sizeof(double)) == 0;
        };
        while (parted < n && agree(parted))
            ++parted;
    }
    // The detection split stops at the parting point because its states are needed from exactly
    // there. With n = 64 and the first difference at sample 40 it runs 0 to 39, hands over its
    // states, then runs 40 to 63. Unshared, this call is empty and the later one covers the whole
    // chunk.
    splitDetection(0, parted);
    if (share && parted < n) {
        audioCrossover_.copyStateFrom(detectionCrossover_);
        // The local `share` keeps its value, as the choice of bands for the samples before the
        // parting still depends on it.
        splitsShared_ = false;
    }
    splitDetection(parted, n);
    sharedFresh_ = false;

    if (!linked && wasLinked_)
        detectors_.copyLeftToRight(bandCount_);
    wasLinked_ = linked;

    // A band counts as transient only while the full-band level reaches the threshold.
    const int channels = linked ? 1 : 2;
    for (int c = 0; c < channels; ++c)
        for (int j = 0; j < n; ++j)
            chunkGate_[c][j] = in.fastLevel[c][j] >= levels.level ? 0.0 : 1e300;
    // Linked, only row 0 has been filled, so both entries point to it.
    const double* const gates[2] = {chunkGate_[0], chunkGate_[channels - 1]};
    constexpr int lanes = BandDetectors::kLanes;
    detectors_.stepBlock(chunkDetectionBands_, kChunkBands, n, bandCount_, linked, gates, wide, chunkFast_,
                         chunkSlow_, chunkHold_);

    // The gains sample by sample. What the calls cannot change is held in locals, so that it is
    // not read again after each of them.
    resultsLinked_ = linked;
    BandGains summaries;
    const int count = bandCount_;
    const ThresholdLevels knee = levels;
    const double* const fastLevel[2] = {in.fastLevel[0], in.fastLevel[1]};
    const double* const holdLevel[2] = {in.holdLevel[0], in.holdLevel[1]};
    double* const attackOut[2] = {out.attackGainDb[0], out.attackGainDb[1]};
    double* const sustainOut[2] = {out.sustainGainDb[0], out.sustainGainDb[1]};
    // These copies are refreshed after each nextAmounts call and at no other place; once the ramps
    // rest, the remaining samples skip the call altogether.
    bool resting = amountsResting_;
    bool anyResting = anyAmountResting_;
    Results last = results_;
    // With the editor open the bands' results and the whole summaries go out too.
    double(*const bandTotals)[kMaxBands][2] = out.bandTotalDb;
    GainComputation* const summaryOut[2] = {out.summary[0], out.summary[1]};
    // Linked or not and the editor open or not, fixed per loop so that the steps unroll.
    const auto gainLoop = [&](auto channelCount, auto forced) __attribute__((always_inline)) {
        constexpr int kChannels = decltype(channelCount)::value;
        constexpr bool force = decltype(forced)::value;
        for (int j = 0; j < n; ++j) {
            alignas(32) double movingA[kMaxBands];
            alignas(32) double movingS[kMaxBands];
            const double* amountA = restingA_;
            const double* amountS = restingS_;
            double(*gains)[2] = chunkGains_[j];
            bool anyAmount = anyResting;
            if (!resting) {
                anyAmount = nextAmounts(movingA, movingS, amountA, amountS);
                resting = amountsResting_;
                anyResting = anyAmountResting_;
            }
            // Ends the sample before any result is written, so `last` must say None, or bandResult
            // would return an earlier sample's results. With force set this branch is not taken
            // and the editor's arrays are filled for every sample.
            if (!anyAmount && !force) {
                last = Results::None;
                for (int b = 0; b < count; ++b)
                    gains[b][0] = gains[b][1] = 1.0;
                for (int c = 0; c < 2; ++c)
                    attackOut[c][j] = sustainOut[c][j] = 0.0;
                continue;
            }
            double attackWeight[2] = {0.0, 0.0};
            double sustainWeight[2] = {0.0, 0.0};
            for (int c = 0; c < kChannels; ++c) {
                attackWeight[c] = kneeWeight(fastLevel[c][j], knee, 1e-12);
                sustainWeight[c] = kneeWeight(holdLevel[c][j], knee, 1e-12);
            }
            const double* fast = chunkFast_ + j * lanes;
            const double* slow = chunkSlow_ + j * lanes;
            const double* hold = chunkHold_ + j * lanes;
            if constexpr (wide) {
                for (int c = 0; c < kChannels; ++c) {
                    const int first = BandDetectors::lane(0, c);
                    const BandQuadInput quad{amountA,         amountS,         fast + first,     slow + first,
                                             hold + first,    attackWeight[c], sustainWeight[c]};
                    computeBandGainsQuad(quad, count, c, kChannels == 1, 1e-12, force, wideResults_[c], summaries,
                                         gains);
                }
                last = Results::Wide;
            } else {
                computeGainsNarrow(kChannels == 1, amountA, amountS, attackWeight, sustainWeight, force, fast, slow,
                                   hold, gains, summaries);
                last = Results::Narrow;
            }
            for (int c = 0; c < 2; ++c) {
                // Linked, the right channel's summary is the left one's.
                const GainComputation& summary = summaries.summary[kChannels == 1 ? 0 : c];
                attackOut[c][j] = summary.attackGainDb;
                sustainOut[c][j] = summary.sustainGainDb;
                // Written without a null check: a caller that passes bandTotalDb has to pass both
                // summary arrays as well.
                if constexpr (force)
                    summaryOut[c][j] = summary;
            }
            if constexpr (force) {
                for (int b = 0; b < count; ++b) {
                    bandTotals[j][b][0] = summaries.bands[b][0].totalDb;
                    bandTotals[j][b][1] = summaries.bands[b][1].totalDb;
                }
            }
        }
    };
    // With the editor closed the wide gains of the chunk go as one run per channel.
    const auto gainRun = [&]() __attribute__((always_inline)) {
        const double* amountA = restingA_;
        const double* amountS = restingS_;
        // A stride of 0 lets every sample read the same resting amounts. While ramps move, each
        // sample has its own row and sample 5 starts at 5 * kMaxBands.
        int amountStride = 0;
        bool lastAmount = anyResting;
        if (!resting) {
            for (int j = 0; j < n; ++j) {
                const double* a;
                const double* s;
                lastAmount = nextAmounts(chunkAmountA_[j], chunkAmountS_[j], a, s);
                // Once the ramps come to rest within the chunk, nextAmounts points to the stored
                // amounts instead of this row. They are copied in, because the run below reads
                // evenly spaced rows.
                if (a != chunkAmountA_[j]) {
                    std::memcpy(chunkAmountA_[j], a, sizeof chunkAmountA_[j]);
                    std::memcpy(chunkAmountS_[j], s, sizeof chunkAmountS_[j]);
                }
            }
            amountA = chunkAmountA_[0];
            amountS = chunkAmountS_[0];
            amountStride = kMaxBands;
        }
        for (int c = 0; c < channels; ++c) {
            for (int j = 0; j < n; ++j) {
                chunkAttackWeight_[c][j] = kneeWeight(fastLevel[c][j], knee, 1e-12);
                chunkSustainWeight_[c][j] = kneeWeight(holdLevel[c][j], knee, 1e-12);
            }
            const int first = BandDetectors::lane(0, c);
            const BandQuadRun run{amountA,       amountS,         amountStride,          chunkFast_ + first,
                                  chunkSlow_ + first, chunkHold_ + first, lanes, chunkAttackWeight_[c],
                                  chunkSustainWeight_[c]};
            computeBandGainsQuadRun(run, n, count, c, linked, 1e-12, wideResults_[c],
                                    BandQuadRunGains{chunkGains_, attackOut[c], sustainOut[c]});
        }
        // Linked, only channel 0 has been run, so its shown gains are repeated for the right
        // channel.
        if (linked) {
            std::memcpy(attackOut[1], attackOut[0], sizeof(double) * static_cast<std::size_t>(n));
            std::memcpy(sustainOut[1], sustainOut[0], sizeof(double) * static_cast<std::size_t>(n));
        }
        // No amount at the last sample: its results are all 0, as the wide lanes then are.
        last = lastAmount ? Results::Wide : Results::None;
    };
    using One = std::integral_constant<int, 1>;
    using Two = std::integral_constant<int, 2>;
    using Forced = std::true_type;
    using Unforced = std::false_type;
    // The run form gives no results per band and sample, so an open editor takes the loop even in
    // the wide form. The narrow form has only the loop.
    if (wide && bandTotals == nullptr) {
        gainRun();
    } else if (bandTotals != nullptr) {
        if (linked)
            gainLoop(One{}, Forced{});
        else
            gainLoop(Two{}, Forced{});
    } else {
        if (linked)
            gainLoop(One{}, Unforced{});
        else
            gainLoop(Two{}, Unforced{});
    }
    results_ = last;
    // Leaves the last sample's gains where the sample-by-sample form keeps them. This needs n to
    // be at least 1.
    for (int b = 0; b < count; ++b) {
        bandGain_[b][0] = chunkGains_[n - 1][b][0];
        bandGain_[b][1] = chunkGains_[n - 1][b][1];
    }

    // The audio split, and the dry signal with the same phase or delay.
    int ownFrom = 0;  // the first sample with bands of the audio split's own
    // Cleaned and faded first, then filtered or delayed in place, the same order as in
    // splitAndSumWith.
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < n; ++j)
            out.dry[c][j] = finiteOrZero(in.dry[c][j]) * chunkFade_[j];
    if (phase_ == 1) {
        // ownFrom stays 0 on this path, so the sum takes all its bands from the audio buffer.
        linearCrossover_.processChunk(chunkAudio_, n, chunkAudioBands_, kChunkBands);
        dryDelay_.processBlock(out.dry[0], out.dry[1], out.dry[0], out.dry[1], n);
    } else {
        // While all inputs agree, the audio split does not run at all and its states fall behind.
        // That is made good by the copy when the inputs part.
        ownFrom = share ? parted : 0;
        if (ownFrom < n)
            audioCrossover_.processBlock(chunkAudio_ + 2 * ownFrom, n - ownFrom,
                                         chunkAudioBands_ + ownFrom * kChunkBands, kChunkBands);
        dryAllpass_.processBlock(bandCount_ - 1, out.dry[0], out.dry[1], n, wide);
    }

    const auto sumChunk = [&](auto bandsInUse) __attribute__((always_inline)) {
        constexpr int kBands = decltype(bandsInUse)::value;
        if constexpr (wide) {
            sumChunkWide<kBands>(chunkGains_, chunkDetectionBands_, chunkAudioBands_, kChunkBands, ownFrom, n,
                                 out.sum[0], out.sum[1]);
            return;
        }
        for (int j = 0; j < n; ++j) {
            // Before ownFrom the audio buffer holds no bands for this chunk, so the detection
            // bands have to be read there.
            const double* bands = (j < ownFrom ? chunkDetectionBands_ : chunkAudioBands_) + j * kChunkBands;
            const __m128d total = weightedSum<kBands>(chunkGains_[j], bands);
            _mm_storel_pd(out.sum[0] + j, total);
            _mm_storeh_pd(out.sum[1] + j, total);
        }
    };
    switch (bandCount_) {
    case 2: sumChunk(std::integral_constant<int, 2>{}); break;
    case 3: sumChunk(std::integral_constant<int, 3>{}); break;
    default: sumChunk(std::integral_constant<int, kMaxBands>{}); break;
    }
}

// Clears the signal history and keeps the settings and designs.
void MultibandSection::reset()
{
    detectionCrossover_.reset();
    audioCrossover_.reset();
    // Both splits are now cleared and designed alike, so one can serve for both again.
    splitsShared_ = true;
    sharedFresh_ = false;
    linearCrossover_.reset();
    dryAllpass_.reset();
    dryDelay_.reset();
    detectors_.reset();
    for (int b = 0; b < kMaxBands; ++b) {
        attackRamps_[b].snap();
        sustainRamps_[b].snap();
    }
    // The band count may have changed before this call, so the stored amounts, filled only up to
    // the old count, must not be used again.
    amountsResting_ = false;
    for (auto& band : bandGain_)
        band[0] = band[1] = 1.0;
    // A plain reset starts at full level; setBandCountAndPhase zeroes the counters afterwards if
    // it wants a fade.
    detectionFade_ = audioFade_ = fadeLength_;
    // The first unlinked sample after a reset therefore copies left to right.
    wasLinked_ = true;
}

}  // namespace VarnossQZ
