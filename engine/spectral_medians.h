#pragma once
// The two median filters of the spectral splitter, four values at a time where that pays, or
// eight in AVX when `wide` is set (only where the processor has it). Both are exact selections:
// every result is one of the input values, the same one a sort would pick, in either width.

namespace VarnossQZ {

inline constexpr int kTimeMedianRows = 9;

// out[j] = the median of rows[0][j] .. rows[8][j], for j < count.
void timeMedians(const float* const rows[kTimeMedianRows], int count, float* out, bool wide);

// The fourth and fifth smallest of the eight rows other than `skipped`, per bin: once the
// ninth row is known, the median of all nine is min(max(x, lower[j]), upper[j]).
void timeMedianBounds(const float* const rows[kTimeMedianRows], int skipped, int count, float* lower,
                      float* upper, bool wide);
// out[j] = the median of the eight bounded rows and x[j].
void completeTimeMedians(const float* lower, const float* upper, const float* x, int count, float* out);

// out[j] = the median of values[j - halfWidth .. j + halfWidth], cut at 0 and count - 1; for an
// even number of values (near the ends) the upper of the two middle ones. scratch: room for
// runningMedianScratch(count) values. The values are any floats but NaN.
void runningMedians(const float* values, int count, int halfWidth, float* out, float* scratch, bool wide);
int runningMedianScratch(int count);

}  // namespace VarnossQZ
