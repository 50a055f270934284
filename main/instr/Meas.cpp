#include "instr/Meas.h"

#include <stdexcept>

#include "base/BrellModes.h"
#include "base/KeyedRows.h"
#include "base/RegistryParts.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/common/IgnoreResult.h"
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
  AnaHw::IgnoreResult(GetMeasCtrl(&ctrl), AnaHw::Unchecked::kAlwaysOk);
  return *ctrl;
}

using InstrumentMaker = std::unique_ptr<CInstrBase> (*)(Ibrell_instances&, CInstrGlobalParam&);

template <class Instr>
std::unique_ptr<CInstrBase> MakeInstrument(Ibrell_instances& registry, CInstrGlobalParam& shared) {
  return std::make_unique<Instr>(registry, &shared);
}

template <class Instr>
std::unique_ptr<CInstrBase> MakeOffsetInstrument(Ibrell_instances& registry, CInstrGlobalParam& shared) {
  return std::make_unique<Instr>(registry, nullptr, &shared);
}

// The instrument class of each mode.
constexpr BrellModes::KeyedRow<inst_type, InstrumentMaker> kMakerRows[] = {
    {inst_FP, &MakeInstrument<CInstrFP>},       {inst_PN, &MakeOffsetInstrument<CInstrPN>},
    {inst_SP, &MakeInstrument<CInstrSP>},       {inst_TR, &MakeInstrument<CInstrTR>},
    {inst_AM, &MakeOffsetInstrument<CInstrAM>}, {inst_BB, &MakeOffsetInstrument<CInstrBB>},
    {inst_ZZ, &MakeInstrument<CInstrZZ>},
};
static_assert(BrellModes::EveryKeyOnce<inst_type_max>(kMakerRows), "every mode has its instrument");
constexpr auto kInstrumentMakers = BrellModes::ByKey<inst_type_max>(kMakerRows);

}  // namespace

std::unique_ptr<CInstrBase> BrellInstr::CreateInstrument(Ibrell_instances& registry, inst_type type,
                                                         CInstrGlobalParam& shared) {
  if (!STX_VERIFY_MSG(type >= 0 && type < inst_type_max, "unknown mode")) return nullptr;
  return kInstrumentMakers[type](registry, shared);
}

CMeas::CMeas(Ibrell_instances& registry) : CMeas(registry, &BrellInstr::CreateInstrument) {}

CMeas::CMeas(Ibrell_instances& registry, const InstrumentFactory& make)
    : m_pParams(std::make_unique<CInstrGlobalParam>()) {
  for (int type = 0; type < inst_type_max; ++type) {
    const int n = BrellConst::GetMaxNumOfChan(type);
    for (int i = 0; i < n; ++i) {
      std::unique_ptr<CInstrBase> instr = make(registry, static_cast<inst_type>(type), *m_pParams);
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
  if (name.empty()) return ShownInstr();
  for (CInstrBase* instr : m_vpInstr)
    if (instr->GetInstrName() == name) return instr;
  STX_ASSERT_MSG(false, "Unexpected instrument name");
  return nullptr;
}

// The active graph window's instrument, which need not be the one that
// sweeps; without graph windows (a view of the tests' stand-in parts) the
// sweeping one stands for it.
CInstrBase* CMeas::ShownInstr() {
  BrellInstr::IInstrument* shown = m_pMeasWnd ? m_pMeasWnd->ActiveWindowInstrument() : nullptr;
  if (auto* instr = dynamic_cast<CInstrBase*>(shown)) return instr;
  return m_pActive;
}

bool CMeas::SetActiveInstr(const std::string& name) {
  CInstrBase* target = FindInstr(name);
  if (!target) return false;
  if (target == m_pActive) return true;
  if (m_pActive) {
    m_pActive->GetTrigSys().Hold();
    m_pActive->GetTrigSys().Abort();
  }
  // The modes that do not measure against the external references are
  // switched to the internal ones.
  const inst_type type = target->GetInstType();
  if (FAILED(MeasCtrlOfMeas().ForceInternalRef(type >= inst_type_max || !BrellModes::kModes[type].externalRefs)))
    BrellInstr::ReportHardwareFailure();
  m_pActive = target;
  if (target->GetTrigSys().GetHoldCount() > 0) target->GetTrigSys().Release();
  return true;
}

void CMeas::BeginSourceUpdate() { m_pParams->BeginSourceUpdate(); }
void CMeas::EndSourceUpdate() { m_pParams->EndSourceUpdate(); }
// On the way out (power off, reboot, the end of the session): the program
// ends whatever the outputs answer.
void CMeas::SourceVoltagesOff() { AnaHw::IgnoreResult(m_pParams->SourceVoltagesOff(), AnaHw::Unchecked::kRestore); }
void CMeas::CheckInputOverload(IInstrEvent* sink) { m_pParams->CheckInputOverload(sink); }

void CMeas::SetLimitLineColor(COLORREF colour) {
  for (CInstrBase* instr : m_vpInstr) instr->GetLimitColours().line = colour;
}
void CMeas::SetLimitFailColor(COLORREF colour) {
  for (CInstrBase* instr : m_vpInstr) instr->GetLimitColours().fail = colour;
}
void CMeas::SetLimitFailBackColor(COLORREF colour) {
  for (CInstrBase* instr : m_vpInstr) instr->GetLimitColours().failBack = colour;
}

AnaHw::Status CMeas::ApplyInputPath() {
  int band = 0;
  AnaHw::IgnoreResult(MeasCtrlOfMeas().GetDconvBand(&band), AnaHw::Unchecked::kAlwaysOk);
  m_nInputPath = band;
  AnaHw::FirstFailure steps;
  for (CInstrBase* instr : m_vpInstr) steps << instr->UpdateInputPath();
  steps << MeasCtrlOfMeas().ApplyDconvSettings();
  return steps.Result();
}

AnaHw::Status CMeas::FollowInputPath() {
  int band = 0;
  AnaHw::IgnoreResult(MeasCtrlOfMeas().GetDconvBand(&band), AnaHw::Unchecked::kAlwaysOk);
  return band != m_nInputPath ? ApplyInputPath() : ANA_S_OK;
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
