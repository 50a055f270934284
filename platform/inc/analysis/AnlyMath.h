#pragma once
// Running statistics of trace values, shared by the analysis functions of
// the instruments and by the statistics plug-in, which builds this source
// into its own library (so it uses nothing but the standard library).
//
// Thread: any (pure function).

namespace AnlyMgr {

// Mean and sample variance of the values in [first, last), in one pass
// (Welford's update: M2 grows by (k - 1) / k * (x - mean of the first k - 1
// values)^2 at the k-th value x, which keeps its precision when the values
// sit far from zero). An empty range gives 0 and 0; so does a null or
// reversed one. The variance is M2 / (n - 1), and 0 when there is only one
// value or M2 is not above 0 (a NaN among the values gives a NaN mean and
// a variance of 0).
void ComputeMeanVariance(const double* first, const double* last, double& mean, double& variance);

}  // namespace AnlyMgr
