#pragma once
// The frequency parameters of the transient (TR) mode: what the TR
// instrument sets and the TR set-up copies to the DSP.
//
//  - MeasTRCtrl::IWTRParam: the wide sub-mode's band and video-trigger
//    window. CWTRParam chooses a row of the division table and puts the
//    window centre on the hardware grid; CWTRParamOffset shows it through
//    the frequency offset of an up/down converter; CWTRParamDConv is the
//    band plan behind the external downconverter (fixed N = 32).
//  - CNtrParam: the narrow sub-mode's range type, target frequency,
//    display reference and video window.
//
// Every setter recomputes the values that follow from it at once.
// Frequencies in Hz. Plain value objects; the UI thread.
#include <memory>

#include "base/BrellGlobals.h"
#include "hw/analog/TrTables.h"

namespace MeasTRCtrl {

class IWTRParam {
 public:
  virtual void Preset() = 0;
  // The row whose upper frequency reaches f (the last row when none).
  virtual void SelectMaxFrequency(double f) = 0;
  // The highest row whose lower frequency is at most f (row 0 when none).
  virtual void SelectMinFrequency(double f) = 0;
  virtual void SetVideoCenter(double f) = 0;
  virtual void SetVideoWidth(double f) = 0;
  virtual double GetMaxFrequency() = 0;
  virtual double GetMinFrequency() = 0;
  virtual double GetSpan() = 0;
  // The requested centre after clamping, and the width in effect.
  virtual double GetVideoCenter() = 0;
  virtual double GetVideoWidth() = 0;
  // The centre on the hardware grid.
  virtual double GetVideoCenterInEffect() = 0;
  // The requested and the effective centre in the DSP's IF domain.
  virtual double GetVideoCenterIf() = 0;
  virtual double GetVideoCenterInEffectIf() = 0;
  virtual double GetVideoCenterStep() = 0;
  // Band flag, N, lower and upper frequency of the current row.
  virtual void GetSegment(int& bandFlag, int& division, double& lower, double& upper) = 0;
  // A frequency of this object's domain into the inner one (clamp: first
  // into this object's limits), and back.
  virtual double ToInner(double f, bool clamp) = 0;
  virtual double FromInner(double f) = 0;
  // Upper or lower frequency of the next (up) or previous row.
  virtual double NeighbourMax(bool up) = 0;
  virtual double NeighbourMin(bool up) = 0;
  // Bounds of the decimation exponent k.
  virtual void SetDecimationLimits(int kmin, int kmax) = 0;

 protected:
  ~IWTRParam() = default;
};

// The exponent k of a decimation: the requested bandwidth x clamped into
// [base / 2^kmax, base], k = log2(base / x) bounded to [kmin, kmax] and
// rounded half up.
int TrDecimationExponent(double x, double base, int kmin, int kmax);

class CWTRParam final : public IWTRParam {
 public:
  CWTRParam();
  void Preset() override;
  void SelectMaxFrequency(double f) override;
  void SelectMinFrequency(double f) override;
  void SetVideoCenter(double f) override;
  void SetVideoWidth(double f) override;
  double GetMaxFrequency() override { return Row().upper; }
  double GetMinFrequency() override { return Row().lower; }
  double GetSpan() override { return Row().upper - Row().lower; }
  double GetVideoCenter() override { return m_center; }
  double GetVideoWidth() override { return m_width; }
  double GetVideoCenterInEffect() override { return m_centerInEffect; }
  double GetVideoCenterIf() override;
  double GetVideoCenterInEffectIf() override;
  double GetVideoCenterStep() override { return m_step; }
  void GetSegment(int& bandFlag, int& division, double& lower, double& upper) override;
  double ToInner(double f, bool) override { return f; }
  double FromInner(double f) override { return f; }
  double NeighbourMax(bool up) override;
  double NeighbourMin(bool up) override;
  void SetDecimationLimits(int kmin, int kmax) override;

  int GetRowIndex() const { return m_row; }
  int GetDecimation() const { return m_k; }
  // Uses the division rows up to the first whose upper frequency reaches
  // f; the current maximum is selected again.
  void LimitRows(double f);

 private:
  const CWtrDivTable::Row& Row() const { return m_table.GetRow(m_row); }
  void Update();

  CWtrDivTable m_table;
  int m_row = 0;
  double m_widthRequest = 0;
  double m_width = 0;
  double m_centerInEffect = 0;
  double m_center = 0;
  double m_step = 0;
  int m_k = 0;
  int m_kmin = 0;
  int m_kmax = 6;
};

// The wide parameters as seen in front of an up/down converter: while
// enabled, a displayed frequency x is x - offset inside (offset - x when
// inverted, which also exchanges maximum and minimum).
class CWTRParamOffset final : public IWTRParam {
 public:
  // upperLimit: the highest displayed frequency.
  explicit CWTRParamOffset(double upperLimit);
  void Preset() override;
  void SelectMaxFrequency(double f) override;
  void SelectMinFrequency(double f) override;
  void SetVideoCenter(double f) override;
  void SetVideoWidth(double f) override { m_inner.SetVideoWidth(f); }
  double GetMaxFrequency() override;
  double GetMinFrequency() override;
  double GetSpan() override { return m_inner.GetSpan(); }
  double GetVideoCenter() override { return FromInner(m_inner.GetVideoCenter()); }
  double GetVideoWidth() override { return m_inner.GetVideoWidth(); }
  double GetVideoCenterInEffect() override { return FromInner(m_inner.GetVideoCenterInEffect()); }
  double GetVideoCenterIf() override { return m_inner.GetVideoCenterIf(); }
  double GetVideoCenterInEffectIf() override { return m_inner.GetVideoCenterInEffectIf(); }
  double GetVideoCenterStep() override { return m_inner.GetVideoCenterStep(); }
  void GetSegment(int& bandFlag, int& division, double& lower, double& upper) override {
    m_inner.GetSegment(bandFlag, division, lower, upper);
  }
  double ToInner(double f, bool clamp) override;
  double FromInner(double f) override;
  double NeighbourMax(bool up) override;
  double NeighbourMin(bool up) override;
  void SetDecimationLimits(int kmin, int kmax) override { m_inner.SetDecimationLimits(kmin, kmax); }

  // Limits the division rows to the first whose upper frequency reaches
  // f and selects the current maximum again.
  void SetFrequency(double f) { m_inner.LimitRows(f); }
  // Nothing while the conversion is and stays off; otherwise the
  // displayed maximum frequency survives the change.
  void SetUdcOffset(double offset, bool on, bool inverted);
  bool IsEnabled() const { return m_enabled; }
  const CWTRParam& Inner() const { return m_inner; }

 private:
  bool Swapped() const { return m_enabled && m_inverted; }

  CWTRParam m_inner;
  double m_lower = 2e7;
  double m_upper;
  double m_upperLimit;
  double m_offset = 3e9;
  bool m_inverted = false;
  bool m_enabled = false;
};

// The wide band behind the external downconverter: a band of 500 MHz
// whose upper frequency is set on a 50 MHz grid (150 MHz from 10.85 GHz),
// mixed down to 375 .. 875 MHz with the LO's first or third harmonic.
class CWTRParamDConv final : public IWTRParam {
 public:
  static constexpr double kSpan = 5e8;
  static constexpr int kDivision = 32;

  CWTRParamDConv();
  void Preset() override;
  void SelectMaxFrequency(double f) override;
  void SelectMinFrequency(double f) override { SelectMaxFrequency(f + kSpan); }
  void SetVideoCenter(double f) override;
  void SetVideoWidth(double f) override;
  double GetMaxFrequency() override { return m_upperRequest; }
  double GetMinFrequency() override { return m_upperRequest - kSpan; }
  double GetSpan() override { return kSpan; }
  double GetVideoCenter() override { return m_center; }
  double GetVideoWidth() override { return m_width; }
  double GetVideoCenterInEffect() override { return FromInner(m_centerInEffectIf); }
  double GetVideoCenterIf() override { return m_centerIf; }
  double GetVideoCenterInEffectIf() override { return m_centerInEffectIf; }
  double GetVideoCenterStep() override { return m_step; }
  void GetSegment(int& bandFlag, int& division, double& lower, double& upper) override;
  double ToInner(double f, bool clamp) override;
  double FromInner(double f) override;
  double NeighbourMax(bool up) override;
  double NeighbourMin(bool up) override { return NeighbourMax(up) - kSpan; }
  void SetDecimationLimits(int kmin, int kmax) override;

  // The LO frequency, its harmonic and whether the band is inverted.
  void GetMixing(double& lo, double& harmonic, bool& inverted) const;

 private:
  void Update();

  double m_lowerLimit = 0;
  double m_upperLimit = BrellConst::kInputBands[BrellConst::kDconvOwnBand].maximum;
  int m_kmin = 0;
  int m_kmax = 6;
  double m_upperRequest = 0;
  double m_center = 0;
  double m_centerInEffectIf = 0;
  double m_centerIf = 0;
  double m_lo = 0;
  int m_harmonic = 1;
  bool m_inverted = false;
  double m_widthRequest = 0;
  double m_width = 0;
  double m_step = 0;
};

}  // namespace MeasTRCtrl

// The narrow sub-mode's parameters. The target is clamped into
// [1e7, maximum target]; below 200 MHz the two wide ranges (types 0, 1)
// give way to type 2, and the 80 MHz range needs the target above the
// band limit (200 MHz with a band flag set, 750 MHz without).
class CNtrParam {
 public:
  explicit CNtrParam(bool firstBandFlag);

  void SetRangeType(int type);
  int GetRangeType() const { return m_type; }
  void SetTarget(double f);
  double GetTarget() const { return m_target; }
  // Clamped into [9.2e6, 7.0128e9], then into the range's window.
  void SetDisplayReference(double f);
  double GetDisplayReference() const { return m_reference; }
  void SetVideoWidth(double f);
  // The width in effect.
  double GetVideoWidth() const { return m_width; }
  void SetVideoCenter(double f);
  double GetVideoCenter() const { return m_center; }
  double GetVideoCenterInEffect() const { return m_centerInEffect; }
  // Centre in effect minus target, and requested centre minus target.
  double GetStartOffset() const { return m_centerInEffect - m_target; }
  double GetStopOffset() const { return m_center - m_target; }
  // Applies the target again within the new maximum.
  void SetMaxTarget(double f);
  double GetMaxTarget() const { return m_maxTarget; }
  void SetDecimationLimits(int kmin, int kmax);
  void SetBandFlag(bool on);
  double GetBandLimit() const;
  int GetDecimation() const { return m_k; }
  // The grid the centre in effect lies on.
  double GetGridOrigin() const { return m_origin; }
  double GetGridStep() const { return m_step; }

 private:
  void Update();

  int m_type = 2;
  double m_target = 1e9;
  double m_reference = 1e9;
  double m_widthRequest = 1718750;
  double m_width = 1718750;
  double m_centerInEffect = 1e9;
  double m_center = 1e9;
  double m_maxTarget = BrellConst::kMaxDirectInputFreq;
  int m_kmin = 0;
  int m_kmax = 6;
  bool m_bandFlags[2];
  int m_k = 0;
  double m_origin = 0;
  double m_step = 0;
};
