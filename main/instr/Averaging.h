#pragma once
// The sweep-to-sweep averaging an instrument owns: a pair of a chain's
// averagers of which the averaging type picks one (false the linear, true
// the log averager). The chains only count up to the factor at the end of
// a sweep; the instrument switches them, sets their factors and resets or
// steps their counts through this pair.
//
// Thread: the UI thread.
class IAveraging;

namespace BrellInstr {

class CAveragerPair {
 public:
  // Either may be null (a chain with one averager); operations on it do
  // nothing and its getters answer off and 0.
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

}  // namespace BrellInstr
