#pragma once
// The scales of a display set: one axis of each kind for each direction,
// and which kind is current. UI thread only.
#include "graphmgr/Axis.h"

namespace GraphUtil {

class IScaleInfo {
 public:
  virtual ~IScaleInfo() = default;
  // A value for circular graticules; the rectangular one does not read it.
  virtual double GetFullScale() = 0;
  virtual CAxis* GetXAxis() = 0;
  virtual CAxis* GetYAxis() = 0;
};

class CScaleInfo : public IScaleInfo {
 public:
  // Axis kinds.
  static constexpr int kLinear = 0;
  static constexpr int kLog = 1;
  static constexpr int kDivided = 2;

  // Both directions start as divided axes from 0 to 1, 10 divisions,
  // reference position 5; every axis holds its values within limits.
  explicit CScaleInfo(ValueLimits limits = {});

  double GetFullScale() override { return m_dFullScale; }
  CAxis* GetXAxis() override { return m_pX; }
  CAxis* GetYAxis() override { return m_pY; }

  // Makes the axis of the kind current for the direction; it takes over the
  // old current axis' range (made positive first for a logarithmic one) and
  // traits under its own rules. Another kind is refused.
  CAxis* SetAxisType(int type, bool bX);
  int GetAxisType(bool bX) const { return bX ? m_nTypeX : m_nTypeY; }
  // The divided axis of a direction, current or not.
  CDivAxis* GetDivAxis(bool bX) { return bX ? &m_divX : &m_divY; }
  void SetFullScale(double v) { m_dFullScale = v; }

 private:
  double m_dFullScale = 0;
  int m_nTypeX = kDivided;
  int m_nTypeY = kDivided;
  CAxis* m_pX;
  CAxis* m_pY;
  CDivAxis m_divX;
  CDivAxis m_divY;
  CLinAxis m_linX;
  CLinAxis m_linY;
  CLogAxis m_logX;
  CLogAxis m_logY;
};

}  // namespace GraphUtil
