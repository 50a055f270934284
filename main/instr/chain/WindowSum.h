#pragma once
// The sum of a window of values that moves along a trace: values enter at
// one end and leave at the other, so a window mean costs the same for any
// width. The sum is compensated (Neumaier), so a huge value that leaves
// the window takes nothing of the small ones with it; values that are not
// finite are only counted, and while one is inside the caller sums the
// window directly to get the result a plain sum would give.
//
// Thread: any (no shared state).
#include <cmath>

namespace BrellInstr {

class CWindowSum {
 public:
  void Clear() {
    m_sum = 0;
    m_compensation = 0;
    m_nonFinite = 0;
  }
  void Add(double v) {
    if (!std::isfinite(v)) {
      ++m_nonFinite;
      return;
    }
    const double t = m_sum + v;
    if (std::fabs(m_sum) >= std::fabs(v))
      m_compensation += (m_sum - t) + v;
    else
      m_compensation += (v - t) + m_sum;
    m_sum = t;
  }
  void Remove(double v) {
    if (!std::isfinite(v)) {
      --m_nonFinite;
      return;
    }
    Add(-v);
  }
  bool HasNonFinite() const { return m_nonFinite > 0; }
  // The sum of the finite values inside.
  double Sum() const { return m_sum + m_compensation; }

 private:
  double m_sum = 0;
  double m_compensation = 0;
  int m_nonFinite = 0;
};

}  // namespace BrellInstr
