#pragma once
// The two sweep axes of the spectrum instrument.
//
//  - CStimulusSP: the analyser's own input frequencies. Its setters keep
//    the span within what the analyser captures around a centre: at most
//    0.2 x centre below 50 MHz, 10 MHz below 100 MHz, 15 MHz above, and at
//    least 100 Hz; the centre stays within the input band's lowest and
//    highest centre (the analyzer's own input until the band says
//    otherwise).
//  - CStimSpOffset: the RF frequencies in front of an external up/down
//    converter. It wraps a CStimulusSP; with the translation on, an RF
//    frequency x is x - T inside (T - x when reversed), T being the
//    converter's frequency. It keeps its own point count and X values.
//  - CStimulusSPBB: the baseband axis from 0 Hz. Its stop snaps to the
//    maximum frequency divided by a power of two, and the instrument's
//    resolution bandwidth follows (800 kHz at the full band, halved per
//    step).
//
// Every setter clamps instead of failing. Frequencies in Hz.
// Thread: the UI thread.
#include <functional>
#include <vector>

#include "base/BrellGlobals.h"
#include "instr/Stimulus.h"

class CStimulusSP final : public CStimulus {
 public:
  static constexpr double kMinSpan = BrellConst::kSpSpanRec.minimum;
  static constexpr double kMaxSpan = BrellConst::kSpSpanRec.maximum;
  static constexpr double kSpanResolution = BrellConst::kSpSpanRec.resolution;
  static constexpr double kHighestCenter = BrellConst::kSpCarrierFreqRec.maximum;

  CStimulusSP();

  void SetStart(double x) override;
  void SetStop(double x) override;
  void SetCenter(double x) override;
  void SetSpan(double x) override;

  // The input band's centre range (the centre and span are not re-fitted).
  void SetCenterRange(double lowest, double highest);
  double GetLowestCenter() const { return m_lowest; }
  double GetHighestCenter() const { return m_highest; }
  // The largest span around a centre f.
  static double MaxSpan(double f);

 private:
  double m_lowest = BrellConst::kInputBands[BrellConst::kDirectInputBand].minimum;
  double m_highest = BrellConst::kInputBands[BrellConst::kDirectInputBand].maximum;
};

class CStimSpOffset final : public IStimulus {
 public:
  CStimSpOffset();

  // Does nothing: the inner stimulus is set up by its constructor.
  void Init(int capacity, double min, double max, double resolution, bool log) override;
  void SetStart(double x) override;
  void SetStop(double x) override;
  void SetCenter(double x) override;
  void SetSpan(double x) override;
  // n must be positive (a broken invariant otherwise).
  void SetPoints(int n) override;
  void SetLog(bool) override {}
  double GetStart() const override;
  double GetStop() const override;
  double GetCenter() const override;
  double GetSpan() const override { return m_inner.GetSpan(); }
  int GetPoints() const override { return m_points; }
  bool IsLog() const override { return false; }
  const std::vector<double>& GetPointValues() const override { return m_values; }

  // Nothing while the translation is and stays off; otherwise the RF
  // centre survives the change as far as the limits allow.
  void SetTranslation(double frequency, bool on, bool reversed);
  bool IsTranslationOn() const { return m_on; }
  // The RF centre range the inner centre range allows.
  double GetLowestCenter() const;
  double GetHighestCenter() const;
  CStimulusSP& Inner() { return m_inner; }
  const CStimulusSP& Inner() const { return m_inner; }

 private:
  double ToInner(double x) const;
  double ToOuter(double y) const;
  void Rebuild();

  CStimulusSP m_inner;
  int m_points = 2;
  std::vector<double> m_values;
  double m_frequency = 3e9;
  bool m_reversed = false;
  bool m_on = false;
};

class CStimulusSPBB final : public CStimulus {
 public:
  // setRbw: the instrument's SetResolutionBandwidth (Hz); maxFrequency:
  // the model's top spectrum frequency (BrellConst::MaxSpFrequency).
  CStimulusSPBB(std::function<void(double)> setRbw, double maxFrequency);

  // The start stays 0.
  void SetStart(double x) override;
  // The stop becomes 2x.
  void SetCenter(double x) override;
  // The stop becomes x.
  void SetSpan(double x) override;
  // The first of Fmax, Fmax / 2, ... Fmax / 2^22 whose half lies below x;
  // 0 when none does.
  void SetStop(double x) override;

 private:
  std::function<void(double)> m_setRbw;
  double m_max;
};
