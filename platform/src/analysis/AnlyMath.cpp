/*
 * Computes the mean and the sample variance of a range of doubles in a single pass over the
 * values.
 */
#include "analysis/AnlyMath.h"

namespace AnlyMgr {

void ComputeMeanVariance(const double* first, const double* last, double& mean, double& variance) {
  mean = 0;
  variance = 0;
  if (!first || !last || last <= first) return;
  double total = 0;
  double runningMean = 0;  // of the values before the current one
  double m2 = 0;
  long count = 0;
  for (const double* p = first; p != last; ++p) {
    ++count;
    total += *p;
    const double d = *p - runningMean;
    m2 += d * (d * static_cast<double>(count - 1)) / static_cast<double>(count);
    runningMean = total / static_cast<double>(count);
  }
  mean = total / static_cast<double>(count);
  // m2 is NaN once the data hold a NaN; the comparison then fails and the variance stays 0.
  if (count > 1 && m2 > 0) variance = m2 / static_cast<double>(count - 1);
}

}  // namespace AnlyMgr
