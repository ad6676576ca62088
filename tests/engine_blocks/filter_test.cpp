/*
 * Compares the biquad designs with their frequency response and checks how the filters treat their
 * running state. The design functions return coefficients, and magnitudeDb() evaluates these
 * directly, so a design can be judged without running samples. State tests drive two filters side
 * by side and require equal output to the last bit. A filter keeps state for each channel, while
 * processMono() works on a BiquadState held by the caller. DetectionFilter is compared with a
 * plain Biquad that gets the coefficients it should have chosen.
 */
#include "engine/biquad.h"
#include "engine/detection_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "block_signals.h"

namespace {

using namespace VarnossQZ;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The half-power level is about -3.0103 dB, so a rounded -3 would fail the 1e-9 tolerances below.
const double kMinus3Db = 20.0 * std::log10(std::sqrt(0.5));

// Evaluates the transfer function on the unit circle, with z1 as the delay of one sample and the
// leading denominator coefficient taken as 1. Only coefficients are read, so b may already have
// run. An exact zero of the response would give minus infinity.
double magnitudeDb(const Biquad& b, double frequency, double rate)
{
    const std::complex<double> z1 = std::polar(1.0, -blocktest::kTwoPi * frequency / rate);
    const std::complex<double> h = (b.b0 + b.b1 * z1 + b.b2 * z1 * z1) / (1.0 + b.a1 * z1 + b.a2 * z1 * z1);
    return 20.0 * std::log10(std::abs(h));
}

// Compares exactly and ignores the state. A NaN coefficient makes the result false, even against
// itself.
bool sameCoefficients(const Biquad& a, const Biquad& b)
{
    return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}

TEST(BiquadDesign, MagnitudesAtTheDesignFrequencies)
{
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (double f : {100.0, 1000.0, 5000.0}) {
            EXPECT_NEAR(magnitudeDb(designHighPass(f, kButterworthQ, rate), f, rate), kMinus3Db, 1e-9);
            EXPECT_NEAR(magnitudeDb(designLowPass(f, kButterworthQ, rate), f, rate), kMinus3Db, 1e-9);
            for (double q : {0.5, 1.0, 4.0}) {
                const Biquad bp = designBandPass(f, q, rate);
                EXPECT_NEAR(magnitudeDb(bp, f, rate), 0.0, 1e-9);
                // The low edge is the analogue one; warping moves it at high frequencies.
                if (f <= 1000.0) {
                    EXPECT_NEAR(magnitudeDb(bp, bandPassLowEdge(f, q), rate), kMinus3Db, 0.05) << f << " " << q;
                }
            }
        }
        EXPECT_NEAR(magnitudeDb(designHighPass(1000.0, kButterworthQ, rate), rate / 2.0, rate), 0.0, 1e-9);
        EXPECT_NEAR(magnitudeDb(designLowPass(1000.0, kButterworthQ, rate), 1e-3, rate), 0.0, 1e-9);
        // Three decades below the corner, a two-pole slope of 40 dB per decade gives about -120
        // dB, well under the limit.
        EXPECT_LT(magnitudeDb(designHighPass(1000.0, kButterworthQ, rate), 1.0, rate), -80.0);
        EXPECT_LT(magnitudeDb(designLowPass(1000.0, kButterworthQ, rate), rate * 0.499, rate), -80.0);
    }
}

TEST(BiquadDesign, ProcessedSineMatchesTheResponse)
{
    Biquad b = designBandPass(1000.0, 2.0, 48000.0);
    const std::vector<double> x = blocktest::sine(9600, 1500.0, 48000.0, 1.0);
    double power = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double y = b.process(0, x[i]);
        // The first 4800 samples let the start-up transient die away. At 1500 Hz a period is 32
        // samples, so the rest holds exactly 150 periods.
        if (i >= 4800) power += y * y;
    }
    // Dividing by 0.5, the mean square of a unit sine, turns the power into gain.
    const double rmsDb = 10.0 * std::log10(power / 4800.0 / 0.5);  // over whole periods
    EXPECT_NEAR(rmsDb, magnitudeDb(b, 1500.0, 48000.0), 1e-6);
}

TEST(BiquadDesign, FrequencyAndQAreClamped)
{
    struct Case {
        double asked;
        double rate;
        double used;
    };
    // The upper limit is 0.45 of the rate: 21600 at 48000, and 43200 at 96000, which leaves 30000
    // alone. The lower limit is 10. A NaN or infinite frequency becomes 1000, and a NaN or
    // negative rate counts as 48000.
    const Case cases[] = {{30000.0, 48000.0, 21600.0}, {5.0, 48000.0, 10.0},      {kNaN, 48000.0, 1000.0},
                          {kInf, 48000.0, 1000.0},     {-3.0, 48000.0, 10.0},     {1000.0, kNaN, 1000.0},
                          {30000.0, -1.0, 21600.0},    {30000.0, 96000.0, 30000.0}};
    for (const Case& c : cases) {
        EXPECT_EQ(clampFilterFrequency(c.asked, c.rate), c.used) << c.asked;
        // Repeats the rate fallback here, so the expected design is built from valid values only.
        const double rate = std::isfinite(c.rate) && c.rate > 0.0 ? c.rate : 48000.0;
        EXPECT_TRUE(sameCoefficients(designHighPass(c.asked, 1.0, c.rate), designHighPass(c.used, 1.0, rate)));
        EXPECT_TRUE(sameCoefficients(designLowPass(c.asked, 1.0, c.rate), designLowPass(c.used, 1.0, rate)));
    }
    // Q is held between 0.1 and 40, and NaN takes the lower end.
    EXPECT_TRUE(sameCoefficients(designBandPass(1000.0, 100.0, 48000.0), designBandPass(1000.0, 40.0, 48000.0)));
    EXPECT_TRUE(sameCoefficients(designBandPass(1000.0, 0.0, 48000.0), designBandPass(1000.0, 0.1, 48000.0)));
    EXPECT_TRUE(sameCoefficients(designBandPass(1000.0, kNaN, 48000.0), designBandPass(1000.0, 0.1, 48000.0)));
}

TEST(BiquadDesign, EveryDesignIsStable)
{
    for (double rate : {8000.0, 44100.0, 192000.0}) {
        // Several values lie beyond the clamps: at a rate of 8000 the highest usable frequency is
        // 3600, so 5000 and above all end there.
        for (double f : {1.0, 10.0, 200.0, 5000.0, 19000.0, 60000.0}) {
            for (double q : {0.01, 0.1, 0.7, 10.0, 40.0, 1000.0}) {
                for (const Biquad& b : {designHighPass(f, q, rate), designLowPass(f, q, rate), designBandPass(f, q, rate)}) {
                    // Together these two conditions are the stability triangle of a second-order
                    // section: both poles lie inside the unit circle exactly when they hold.
                    ASSERT_LT(std::fabs(b.a2), 1.0);
                    ASSERT_LT(std::fabs(b.a1), 1.0 + b.a2);
                }
            }
        }
    }
}

TEST(BiquadDesign, EdgesOfTheDetectionFilter)
{
    // For Q = 1 the edge is 1000 * (sqrt(1.25) - 0.5), about 618.03.
    EXPECT_NEAR(bandPassLowEdge(1000.0, 1.0), 618.0339887498948, 1e-9);
    EXPECT_EQ(bandPassLowEdge(1000.0, 400.0), bandPassLowEdge(1000.0, 40.0));
    // Type 1 gives the set frequency whatever the Q, type 3 the lower band edge. Types 0 and 2
    // have no low edge and give 0.
    EXPECT_EQ(detectionLowEdge(1, 500.0, 3.0), 500.0);
    EXPECT_EQ(detectionLowEdge(3, 1000.0, 1.0), bandPassLowEdge(1000.0, 1.0));
    EXPECT_EQ(detectionLowEdge(0, 500.0, 1.0), 0.0);
    EXPECT_EQ(detectionLowEdge(2, 500.0, 1.0), 0.0);
}

TEST(Biquad, NonFiniteInputCountsAsZero)
{
    Biquad a = designLowPass(2000.0, kButterworthQ, 48000.0);
    // Copied before any sample runs, so both filters start with the same coefficients and an empty
    // state.
    Biquad b = a;
    BiquadState sa;
    BiquadState sb;
    const std::vector<double> x = blocktest::noise(2000, 1.0, 11u);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const bool bad = i % 300 == 150;
        const double odd = i % 2 ? kNaN : -kInf;
        // The bad sample is replaced by zero and not skipped: the state still advances by one
        // step. As the state carries on, all later samples must agree too.
        ASSERT_EQ(a.process(1, bad ? odd : x[i]), b.process(1, bad ? 0.0 : x[i]));
        ASSERT_EQ(a.processMono(bad ? odd : x[i], sa), b.processMono(bad ? 0.0 : x[i], sb));
    }
}

TEST(Biquad, StateStaysFiniteOnHugeInput)
{
    Biquad b = designHighPass(100.0, kButterworthQ, 48000.0);
    BiquadState s;
    for (int i = 0; i < 64; ++i) {
        // Close to the largest double and alternating in sign, so the difference of two
        // neighbouring samples overflows unless the filter guards against it.
        const double x = (i % 2 ? -1.0 : 1.0) * 1.7e308;
        ASSERT_TRUE(std::isfinite(b.process(0, x)));
        ASSERT_TRUE(std::isfinite(b.processMono(x, s)));
        ASSERT_TRUE(std::isfinite(b.state[0].s1) && std::isfinite(b.state[0].s2));
        ASSERT_TRUE(std::isfinite(s.s1) && std::isfinite(s.s2));
    }
    // And it recovers at once.
    b.reset();
    // reset() must clear the state and keep the coefficients, or the exact comparison with an
    // unused filter fails.
    Biquad fresh = designHighPass(100.0, kButterworthQ, 48000.0);
    for (int i = 0; i < 100; ++i) {
        const double x = std::sin(0.1 * i);
        ASSERT_EQ(b.process(0, x), fresh.process(0, x));
    }
}

TEST(Biquad, DecayFlushesTheStateToZero)
{
    Biquad b = designBandPass(1000.0, 4.0, 48000.0);
    BiquadState s;
    b.process(0, 1.0);
    b.process(1, 1.0);
    b.processMono(1.0, s);
    // Plain decay would not reach zero here. The ringing shrinks by roughly 1.6 percent per
    // sample, which leaves about 1e-142 after 20000 samples, still a normal double. Exact zeros
    // therefore need an explicit flush of tiny states.
    for (int i = 0; i < 20000; ++i) {
        b.process(0, 0.0);
        b.process(1, 0.0);
        b.processMono(0.0, s);
    }
    EXPECT_EQ(b.state[0].s1, 0.0);
    EXPECT_EQ(b.state[0].s2, 0.0);
    EXPECT_EQ(b.state[1].s1, 0.0);
    EXPECT_EQ(s.s1, 0.0);
    EXPECT_EQ(s.s2, 0.0);
    EXPECT_EQ(b.process(0, 0.0), 0.0);
}

TEST(Biquad, ChannelsKeepTheirOwnState)
{
    Biquad b = designLowPass(500.0, kButterworthQ, 48000.0);
    Biquad left = b;
    Biquad right = b;
    const std::vector<double> x = blocktest::noise(500, 1.0, 2u);
    for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_EQ(b.process(-1, x[i]), left.process(0, x[i]));  // any channel <= 0 is channel 0
        // Channel 5 lands on channel 1. The two channels get opposite signs, so a shared state
        // would show.
        ASSERT_EQ(b.process(5, -x[i]), right.process(1, -x[i]));
    }
}

TEST(DetectionFilter, OffPassesExactly)
{
    DetectionFilter f;
    f.configure(DetectionFilter::Off, 1000.0, 1.0);
    for (double x : blocktest::noise(100, 1.0)) EXPECT_EQ(f.process(0, x), x);
}

TEST(DetectionFilter, TypeChangeClearsAndFrequencyChangeKeepsTheState)
{
    const std::vector<double> x = blocktest::noise(400, 1.0, 4u);
    DetectionFilter f;
    f.prepare(48000.0);
    f.configure(DetectionFilter::HighPass, 800.0, 1.0);
    // Fills the high-pass state, so anything left over after the type change would disturb sample
    // 200.
    for (std::size_t i = 0; i < 200; ++i) f.process(0, x[i]);

    // A new type starts from silence.
    f.configure(DetectionFilter::BandPass, 800.0, 2.0);
    Biquad fresh = designBandPass(800.0, 2.0, 48000.0);
    for (std::size_t i = 200; i < 300; ++i) ASSERT_EQ(f.process(0, x[i]), fresh.process(0, x[i]));

    // A new frequency keeps the running state: no click.
    f.configure(DetectionFilter::BandPass, 900.0, 2.0);
    // The copy takes over the running state, and setCoefficients() then swaps only the
    // coefficients, which is what configure() has to do inside.
    Biquad continued = fresh;
    continued.setCoefficients(designBandPass(900.0, 2.0, 48000.0));
    for (std::size_t i = 300; i < 400; ++i) ASSERT_EQ(f.process(0, x[i]), continued.process(0, x[i]));

    EXPECT_EQ(f.type(), DetectionFilter::BandPass);
    EXPECT_EQ(f.frequency(), 900.0);
}

TEST(DetectionFilter, HighAndLowPassUseButterworthQ)
{
    DetectionFilter f;
    f.prepare(44100.0);
    // The Q of 9.0 must have no effect on this type, as the reference is built with kButterworthQ.
    f.configure(DetectionFilter::LowPass, 3000.0, 9.0);
    Biquad reference = designLowPass(3000.0, kButterworthQ, 44100.0);
    for (double x : blocktest::noise(200, 1.0)) ASSERT_EQ(f.process(1, x), reference.process(1, x));
}

}  // namespace
