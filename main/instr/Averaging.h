#pragma once
// The sweep-to-sweep averaging an instrument owns.
//
//  - CAveragerPair: two averagers of a chain of which the averaging type
//    picks one (false the linear, true the log averager). The chains only
//    count up to the factor at the end of a sweep; the instrument switches
//    them, sets their factors and resets or steps their counts.
//  - CAveragedInstr: an instrument whose averaging operations act on its
//    pairs: the flag, the factor and a change of type go to every pair;
//    clearing and stepping to every pair or only to the counted one; the
//    flag is read from the first pair, the factor and count from the
//    counted pair (the first unless the mode says otherwise).
//
// Thread: the UI thread.
#include <vector>

#include "instr/InstrBase.h"

class IAveraging;

namespace BrellInstr {

class CAveragerPair {
 public:
  // Either may be null (a chain with one averager): operations on it do
  // nothing and its getters answer off and 0. The same averager twice is
  // one that every type uses.
  CAveragerPair(IAveraging* linear, IAveraging* log) : m_linear(linear), m_log(log) {}

  IAveraging* Picked(bool log) const { return log ? m_log : m_linear; }
  // The picked averager's flag; a change resets its count.
  void SetOn(bool log, bool on);
  bool IsOn(bool log) const;
  // Both factors become n and each count above n becomes n.
  void SetFactor(unsigned n);
  unsigned GetFactor(bool log) const;
  unsigned GetCount(bool log) const;
  // Both counts 0.
  void Clear();
  // The picked averager counts up by one while on and below its factor;
  // its count afterwards.
  unsigned Step(bool log);
  // A change of the averaging type while the old pick is on: the old one
  // off, the new one on, both counts 0.
  void SwitchType(bool fromLog, bool toLog);

 private:
  IAveraging* m_linear;
  IAveraging* m_log;
};

class CAveragedInstr : public CInstrBase {
 public:
  using CInstrBase::CInstrBase;

  void SetAveraging(bool on) override;
  void SetAveragingCount(int n) override;
  void ClearAveraging() override;
  void StepAveraging() override;
  bool GetAveraging() override;
  int GetAveragingCount() override;
  int GetAveragingCurrent() override;
  int GetAveragingType() override { return m_bLogAveraging ? 1 : 0; }
  // Nothing for the current type; while the first pair's pick is on,
  // every pair moves to the new type (counts 0).
  void SetAveragingType(int type) override;

 protected:
  // In the order the mode's hooks count them; the first is read.
  void AddAveragers(CAveragerPair pair) { m_pairs.push_back(pair); }
  // The pair whose factor and count the getters read.
  virtual size_t CountedAveragers() { return 0; }
  // Clearing and stepping reach every pair, or only the counted one.
  virtual bool StepsEveryPair() { return true; }

 private:
  std::vector<CAveragerPair> m_pairs;
  bool m_bLogAveraging = false;
};

}  // namespace BrellInstr
