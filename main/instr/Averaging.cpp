#include "instr/Averaging.h"

#include <algorithm>

#include "instr/chain/ChainFaces.h"

namespace BrellInstr {

// ---- CAveragerPair --------------------------------------------------------------------------

void CAveragerPair::SetOn(bool log, bool on) {
  IAveraging* a = Picked(log);
  if (!a || a->IsOn() == on) return;
  a->SetOn(on);
  a->SetCount(0);
}

bool CAveragerPair::IsOn(bool log) const { return Picked(log) && Picked(log)->IsOn(); }

void CAveragerPair::SetFactor(unsigned n) {
  for (IAveraging* a : {m_linear, m_log}) {
    if (!a) continue;
    a->SetFactor(n);
    a->SetCount(std::min(a->GetCount(), n));
  }
}

unsigned CAveragerPair::GetFactor(bool log) const { return Picked(log) ? Picked(log)->GetFactor() : 0; }
unsigned CAveragerPair::GetCount(bool log) const { return Picked(log) ? Picked(log)->GetCount() : 0; }

void CAveragerPair::Clear() {
  for (IAveraging* a : {m_linear, m_log})
    if (a) a->SetCount(0);
}

unsigned CAveragerPair::Step(bool log) {
  IAveraging* a = Picked(log);
  if (!a) return 0;
  if (a->IsOn() && a->GetCount() < a->GetFactor()) a->SetCount(a->GetCount() + 1);
  return a->GetCount();
}

void CAveragerPair::SwitchType(bool fromLog, bool toLog) {
  if (fromLog == toLog || !IsOn(fromLog)) return;
  SetOn(fromLog, false);
  SetOn(toLog, true);
  Clear();
}

// ---- CAveragedInstr ---------------------------------------------------------------------------

void CAveragedInstr::SetAveraging(bool on) {
  for (CAveragerPair& p : m_pairs) p.SetOn(m_bLogAveraging, on);
}

void CAveragedInstr::SetAveragingCount(int n) {
  for (CAveragerPair& p : m_pairs) p.SetFactor(static_cast<unsigned>(std::max(n, 0)));
}

void CAveragedInstr::ClearAveraging() {
  if (m_pairs.empty()) return;
  if (!StepsEveryPair()) {
    m_pairs.at(CountedAveragers()).Clear();
    return;
  }
  for (CAveragerPair& p : m_pairs) p.Clear();
}

void CAveragedInstr::StepAveraging() {
  if (m_pairs.empty()) return;
  if (!StepsEveryPair()) {
    m_pairs.at(CountedAveragers()).Step(m_bLogAveraging);
    return;
  }
  for (CAveragerPair& p : m_pairs) p.Step(m_bLogAveraging);
}

bool CAveragedInstr::GetAveraging() { return !m_pairs.empty() && m_pairs.front().IsOn(m_bLogAveraging); }

int CAveragedInstr::GetAveragingCount() {
  return m_pairs.empty() ? 0 : static_cast<int>(m_pairs.at(CountedAveragers()).GetFactor(m_bLogAveraging));
}

int CAveragedInstr::GetAveragingCurrent() {
  return m_pairs.empty() ? 0 : static_cast<int>(m_pairs.at(CountedAveragers()).GetCount(m_bLogAveraging));
}

void CAveragedInstr::SetAveragingType(int type) {
  const bool log = type != 0;
  if (log == m_bLogAveraging) return;
  if (!m_pairs.empty() && m_pairs.front().IsOn(m_bLogAveraging))
    for (CAveragerPair& p : m_pairs) p.SwitchType(m_bLogAveraging, log);
  m_bLogAveraging = log;
}

}  // namespace BrellInstr
