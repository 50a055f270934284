#include "instr/Averaging.h"

#include <algorithm>

#include "instr/chain/ChainFaces.h"

namespace BrellInstr {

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

}  // namespace BrellInstr
