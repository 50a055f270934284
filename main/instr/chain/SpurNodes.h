#pragma once
// The spur handling of the noise traces. The spur node holds each sweep
// until its last point, runs the detector once over the whole trace and
// replaces the spur points by the smoothed curve (omission, mode 1); in
// power mode (2) the merge node after the smoothing then shows, at the
// peak point of each spur, the spur's power instead of the noise. In mode
// 0 both pass every point at once.
//
// Thresholds may be limited per X range by a table of entries (start X,
// minimum, maximum), sorted by start; the entry in force at X is the last
// one whose start is not above X. The memory spur node uses the data spur
// node's table and is refreshed when it changes.
//
// Thread: the UI thread.
#include <cstdint>
#include <string>
#include <vector>

#include "instr/chain/Functor.h"
#include "instr/chain/Spurs.h"

class CInstrBase;

class Fspurs final : public Fbuf<double> {
 public:
  struct ThresholdEntry {
    double start = 0;
    double minimum = 0;
    double maximum = 0;
  };

  // power: the power trace (a buffer of the parameter chain, one value per
  // point); dataNode: for the memory spur node the data spur node, whose
  // threshold table it uses and which refreshes it when the table changes.
  Fspurs(const std::vector<double>& power, int points, CInstrBase& instr, Fspurs* dataNode, std::string name);

  void Compute() override;
  bool HasPending() const override;
  void OnPreset() override { m_bProcessed = false; }
  void Resize(int n) override;

  // 0 off, 1 omission, 2 power: switching one on replaces the other;
  // switching one off that is not on changes nothing.
  void SetOmission(bool on) { SwitchMode(1, on); }
  bool IsOmission() const { return m_nSpurMode == 1; }
  void SetPowerMode(bool on) { SwitchMode(2, on); }
  bool IsPowerMode() const { return m_nSpurMode == 2; }

  // The detector settings; each refreshes the node.
  void SetSmoothingSpan(int n) { Adjust(&CSpurs::SetSmoothingSpan, n); }
  int GetSmoothingSpan() const { return m_detector.GetSmoothingSpan(); }
  void SetThresholdSpan(int n) { Adjust(&CSpurs::SetThresholdSpan, n); }
  int GetThresholdSpan() const { return m_detector.GetThresholdSpan(); }
  void SetThresholdRatio(double ratio) { Adjust(&CSpurs::SetThresholdRatio, ratio); }
  double GetThresholdRatio() const { return m_detector.GetThresholdRatio(); }
  void SetMinLevel(double level) { Adjust(&CSpurs::SetMinLevel, level); }
  double GetMinLevel() const { return m_detector.GetMinLevel(); }
  void SetSpurMode(int mode) { Adjust(&CSpurs::SetMode, mode); }
  int GetSpurMode() const { return m_detector.GetMode(); }

  // Three numbers per entry (a remainder is ignored), in any order; the
  // node and the memory node refresh.
  void SetThresholdTable(const std::vector<double>& values);
  const std::vector<double>& GetThresholdTable() const { return m_vRawTable; }

  // The spur flags of the last detection in power mode; all zero
  // otherwise.
  const std::vector<std::uint8_t>& GetResult() const { return IsPowerMode() ? m_vbSpurs : m_vbNone; }
  // In power mode: a spur was flagged at point p.
  bool IsPowerSpur(int p) const;
  // The memory node takes the data node's mode, flags and detector
  // settings (not the detector mode); nothing is refreshed.
  void TakeOver(const Fspurs& data);

 private:
  template <class Value>
  void Adjust(void (CSpurs::*set)(Value), Value value) {
    (m_detector.*set)(value);
    Refresh();
  }
  void SwitchMode(int mode, bool on);
  // The minimum and maximum threshold of every point from the table in
  // use; both empty when it has no entry.
  void FillThresholds();

  int m_nSpurMode = 0;
  const std::vector<double>* m_pvPow;
  bool m_bProcessed = false;
  std::vector<std::uint8_t> m_vbSpurs;
  std::vector<std::uint8_t> m_vbNone;
  CInstrBase* m_pInstr;
  Fspurs* m_pPartner = nullptr;
  CSpurs m_detector;
  std::vector<ThresholdEntry> m_vTable;
  const std::vector<ThresholdEntry>* m_pTableInUse;
  std::vector<double> m_vRawTable;
  std::vector<double> m_vMin;
  std::vector<double> m_vMax;
};

// At a spur point of its spur node in power mode, the spur's power in
// place of the value.
class FMergeSpurs final : public Fn<double, double> {
 public:
  FMergeSpurs(const std::vector<double>& power, const Fspurs& spurs)
      : Fn<double, double>("FMergeSpurs"), m_pvPow(&power), m_pSpurs(&spurs) {}
  void Compute() override;

 private:
  const std::vector<double>* m_pvPow;
  const Fspurs* m_pSpurs;
};
