#include "graphmgr/ScaleInfo.h"

#include "stx/assert.h"

namespace GraphUtil {

namespace {
constexpr double kTinyPositive = 1e-18;
}

CScaleInfo::CScaleInfo(ValueLimits limits)
    : m_pX(&m_divX),
      m_pY(&m_divY),
      m_divX(limits),
      m_divY(limits),
      m_linX(limits),
      m_linY(limits),
      m_logX(limits),
      m_logY(limits) {
  m_divX.CopyFrom(m_divX);
  m_divY.CopyFrom(m_divY);
}

CAxis* CScaleInfo::SetAxisType(int type, bool bX) {
  CAxis*& current = bX ? m_pX : m_pY;
  CAxis* next = nullptr;
  switch (type) {
    case kLinear: next = bX ? &m_linX : &m_linY; break;
    case kDivided: next = bX ? &m_divX : &m_divY; break;
    case kLog: {
      next = bX ? &m_logX : &m_logY;
      if (!(current->GetMin() > 0 && current->GetMax() > 0)) {
        const double lo = current->GetMin() <= 0 ? kTinyPositive : current->GetMin();
        const double hi = current->GetMax() <= lo ? lo + kTinyPositive : current->GetMax();
        current->SetRange(lo, hi);
      }
      break;
    }
    default: STX_ASSERT_MSG(false, "axis type outside linear, divided and log"); return current;
  }
  (bX ? m_nTypeX : m_nTypeY) = type;
  if (next != current) next->CopyFrom(*current);
  current = next;
  return current;
}

}  // namespace GraphUtil
