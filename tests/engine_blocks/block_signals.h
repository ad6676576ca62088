#pragma once
// Signals and spectrum measures for the block tests.

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace blocktest {

inline constexpr double kTwoPi = 6.283185307179586;

// Deterministic noise in -1..1.
struct Noise {
    std::uint32_t state = 12345u;
    double next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(static_cast<std::int32_t>(state)) / 2147483648.0;
    }
};

inline std::vector<double> noise(std::size_t n, double amplitude, std::uint32_t seed = 12345u)
{
    Noise g{seed};
    std::vector<double> v(n);
    for (double& x : v) x = amplitude * g.next();
    return v;
}

// A sine of `cycles` periods per `period` samples.
inline std::vector<double> sine(std::size_t n, double cycles, double period, double amplitude)
{
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = amplitude * std::sin(kTwoPi * cycles * static_cast<double>(i) / period);
    return v;
}

// Power of DFT bin k of x.
inline double binPower(const std::vector<double>& x, int k)
{
    std::complex<double> sum = 0.0;
    const double n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) sum += x[i] * std::polar(1.0, -kTwoPi * k * static_cast<double>(i) / n);
    return std::norm(sum);
}

// For a periodic tone on bin `fundamental`: power in the other bins below `topFraction` of the
// rate (the fold-back a clipper leaves in the audible band) relative to the harmonics, in dB.
inline double aliasToHarmonicDb(const std::vector<double>& x, int fundamental, double topFraction)
{
    const int n = static_cast<int>(x.size());
    double harmonic = 0.0;
    double alias = 0.0;
    for (int k = 1; k < n / 2; ++k) {
        const double p = binPower(x, k);
        if (k % fundamental == 0) {
            harmonic += p;
        } else if (k < topFraction * n) {
            alias += p;
        }
    }
    return 10.0 * std::log10(alias / harmonic);
}

}  // namespace blocktest
