#include "instr/Meas.h"

#include <stdexcept>

#include "base/BrellModes.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/IMeasCtrl.h"
#include "instr/InstrBase.h"
#include "instr/InstrFP.h"
#include "instr/InstrGlobalParam.h"
#include "instr/InstrOffset.h"
#include "instr/InstrSP.h"
#include "instr/InstrTR.h"
#include "instr/InstrZZ.h"
#include "stx/assert.h"

namespace {

IMeasCtrl& MeasCtrlOfMeas() {
  IMeasCtrl* ctrl = nullptr;
  GetMeasCtrl(&ctrl);
  return *ctrl;
}

}  // namespace

std::unique_ptr<CInstrBase> BrellInstr::CreateInstrument(Ibrell_instances& registry, inst_type type) {
  switch (type) {
    case inst_SP:
      return std::make_unique<CInstrSP>(registry);
    case inst_TR:
      return std::make_unique<CInstrTR>(registry);
    case inst_FP:
      return std::make_unique<CInstrFP>(registry);
    case inst_PN:
      return std::make_unique<CInstrPN>(registry);
    case inst_AM:
      return std::make_unique<CInstrAM>(registry);
    case inst_BB:
      return std::make_unique<CInstrBB>(registry);
    case inst_ZZ:
      return std::make_unique<CInstrZZ>(registry);
    default:
      // Every mode has its instrument: another type is a broken invariant.
      STX_ASSERT_MSG(false, "an instrument's mode");
      return nullptr;
  }
}

CMeas::CMeas(Ibrell_instances& registry) : CMeas(registry, &BrellInstr::CreateInstrument) {}

CMeas::CMeas(Ibrell_instances& registry, const InstrumentFactory& make) {
  for (int type = 0; type < inst_type_max; ++type) {
    const int n = BrellConst::GetMaxNumOfChan(type);
    for (int i = 0; i < n; ++i) {
      std::unique_ptr<CInstrBase> instr = make(registry, static_cast<inst_type>(type));
      instr->SetIndex(i);
      m_vpInstr.push_back(instr.get());
      m_instruments[static_cast<size_t>(type)].push_back(std::move(instr));
    }
  }
  if (m_vpInstr.empty()) throw std::out_of_range("invalid vector<T> subscript");
  m_pActive = m_vpInstr.front();
  for (CInstrBase* instr : m_vpInstr)
    if (instr != m_pActive) instr->GetTrigSys().Hold();
}

CMeas::~CMeas() = default;

void CMeas::SuspendTriggers(bool reset) {
  for (CInstrBase* instr : m_vpInstr) {
    instr->GetTrigSys().Hold();
    if (reset) instr->GetTrigSys().Abort();
  }
}

void CMeas::ResumeTriggers() {
  for (CInstrBase* instr : m_vpInstr) instr->GetTrigSys().Release();
}

void CMeas::BeginBulkAll() {
  for (CInstrBase* instr : m_vpInstr) instr->BeginBulk();
}

void CMeas::EndBulkAll() {
  for (CInstrBase* instr : m_vpInstr) instr->EndBulk();
}

void CMeas::ResetAllMarkers() {
  for (CInstrBase* instr : m_vpInstr) instr->ResetMarkers();
}

std::vector<BrellInstr::IInstrument*> CMeas::Instruments() { return {m_vpInstr.begin(), m_vpInstr.end()}; }

BrellInstr::IInstrument* CMeas::ActiveInstrument() { return m_pActive; }

BrellInstr::IInstrument* CMeas::WindowInstrument() { return FindInstr(""); }

CInstrBase* CMeas::FindInstr(const std::string& name) {
  // The measurement view has no graph windows yet: the active instrument
  // is the one shown.
  if (name.empty()) return m_pActive;
  for (CInstrBase* instr : m_vpInstr)
    if (instr->GetInstrName() == name) return instr;
  STX_ASSERT_MSG(false, "Unexpected instrument name");
  return nullptr;
}

bool CMeas::SetActiveInstr(const std::string& name) {
  CInstrBase* target = FindInstr(name);
  if (!target) return false;
  if (target == m_pActive) return true;
  if (m_pActive) {
    m_pActive->GetTrigSys().Hold();
    m_pActive->GetTrigSys().Abort();
  }
  // Every mode but PN measures with the internal references.
  MeasCtrlOfMeas().ForceInternalRef(target->GetModeName() != "PN");
  m_pActive = target;
  if (target->GetTrigSys().GetHoldCount() > 0) target->GetTrigSys().Release();
  return true;
}

void CMeas::BeginSourceUpdate() { ::BeginSourceUpdate(); }
void CMeas::EndSourceUpdate() { ::EndSourceUpdate(); }
void CMeas::SourceVoltagesOff() { ::SourceVoltagesOff(); }

void CMeas::ApplyInputPath() {
  for (CInstrBase* instr : m_vpInstr) instr->UpdateInputPath();
  MeasCtrlOfMeas().ApplyDconvSettings();
}

void CMeas::SetUdcState(bool on) {
  for (CInstrBase* instr : m_vpInstr) instr->SetUdcState(on);
}
void CMeas::SetUdcMode(int mode) {
  for (CInstrBase* instr : m_vpInstr) instr->SetUdcMode(mode);
}
void CMeas::SetUdcLo(double hz) {
  for (CInstrBase* instr : m_vpInstr) instr->SetUdcLo(hz);
}
void CMeas::SetUdcHarmonic(int n) {
  for (CInstrBase* instr : m_vpInstr) instr->SetUdcHarmonic(n);
}

bool CMeas::GetUdcState() { return m_vpInstr.front()->GetUdcState(); }

int CMeas::GetUdcMode() {
  STX_ASSERT_MSG(!m_vpInstr.empty(), "m_vpInstr.size()!=0");
  return m_vpInstr.front()->GetUdcMode();
}

double CMeas::GetUdcLo() {
  STX_ASSERT_MSG(!m_vpInstr.empty(), "m_vpInstr.size()!=0");
  return m_vpInstr.front()->GetUdcLo();
}

int CMeas::GetUdcHarmonic() {
  STX_ASSERT_MSG(!m_vpInstr.empty(), "m_vpInstr.size()!=0");
  return m_vpInstr.front()->GetUdcHarmonic();
}
