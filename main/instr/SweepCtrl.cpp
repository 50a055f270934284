#include "instr/SweepCtrl.h"

#include <array>

#include "base/brell_instances.h"
#include "stx/assert.h"

CSweepCtrl::CSweepCtrl(Ibrell_instances& registry, const BrellModes::DspTraits& dsp)
    : m_registry(registry), m_dsp(dsp) {}

IDsp* CSweepCtrl::Dsp() {
  IDsp* dsp = m_registry.GetDsp(m_dsp.id);
  STX_VERIFY_MSG(dsp, "no DSP object for the sweep control");
  return dsp;
}

void CSweepCtrl::Start(std::uint32_t startParam, int count) {
  m_nCount = count;
  IDsp* dsp = Dsp();
  if (!dsp) return;
  dsp->SetCallback(this);
  dsp->Start(m_dsp.startParam >= 0 ? static_cast<std::uint32_t>(m_dsp.startParam) : startParam, count);
}

void CSweepCtrl::StartFailed(int count) {
  m_nCount = count;
  IDsp* dsp = Dsp();
  if (!dsp) return;
  dsp->SetCallback(this);
  dsp->StartFailed(count);
}

void CSweepCtrl::SetCount(int count) {
  m_nCount = count;
  if (IDsp* dsp = Dsp()) dsp->SetParam(count);
}

void CSweepCtrl::Stop(bool wait) {
  if (IDsp* dsp = Dsp()) dsp->Stop(wait);
}

void CSweepCtrl::GetData(double** buffer) {
  *buffer = nullptr;
  if (IDsp* dsp = Dsp()) dsp->GetData(buffer);
}

void CSweepCtrl::OnData(int first, int last) {
  if (m_pCallback) m_pCallback->OnSweepData(first, last);
}

void CSweepCtrl::OnProgress(int done, int total) {
  if (m_pCallback) m_pCallback->OnSweepProgress(done, total);
}

void CSweepCtrl::OnFailed() {
  if (m_pCallback) m_pCallback->OnSweepFailed();
}

void CSweepCtrlSP::OnData(int first, int last) {
  if (!m_bSkip) CSweepCtrl::OnData(first, last);
}

void CSweepCtrlSP::Start(std::uint32_t startParam, int count) {
  m_bSkip = false;
  CSweepCtrl::Start(startParam, count);
}

void CSweepCtrlSP::Stop(bool wait) {
  m_bSkip = true;
  CSweepCtrl::Stop(wait);
}

CSweepCtrlZZ::CSweepCtrlZZ(Ibrell_instances& registry, const BrellModes::DspTraits& dsp)
    : CSweepCtrl(registry, dsp), m_buffer(kBufferPoints) {}

void CSweepCtrlZZ::OnData(int first, int last) { CSweepCtrl::OnData(first, last - first); }

void CSweepCtrlZZ::GetData(double** buffer) { *buffer = m_buffer.data(); }

namespace {

using SweepCtrlMaker = std::unique_ptr<CSweepCtrl> (*)(Ibrell_instances&, const BrellModes::DspTraits&);

template <class Ctrl>
std::unique_ptr<CSweepCtrl> MakeSweepCtrl(Ibrell_instances& registry, const BrellModes::DspTraits& dsp) {
  return std::make_unique<Ctrl>(registry, dsp);
}

// The class of each DSP object's sweep control, indexed by DspId: SP and
// USER have their own, every other kind the plain one. The base object has
// no sweep control (DspOfSweepCtrl never answers it).
constexpr std::array<SweepCtrlMaker, BrellModes::kDspCount> kSweepCtrlMakers = [] {
  std::array<SweepCtrlMaker, BrellModes::kDspCount> makers{};
  for (const BrellModes::DspTraits& dsp : BrellModes::kDsps)
    if (dsp.sweepCtrl >= 0) makers[static_cast<size_t>(dsp.id)] = &MakeSweepCtrl<CSweepCtrl>;
  makers[static_cast<size_t>(BrellModes::DspId::SP)] = &MakeSweepCtrl<CSweepCtrlSP>;
  makers[static_cast<size_t>(BrellModes::DspId::ZZ)] = &MakeSweepCtrl<CSweepCtrlZZ>;
  return makers;
}();

}  // namespace

std::unique_ptr<CSweepCtrl> CreateSweepCtrl(Ibrell_instances& registry, int type) {
  const BrellModes::DspTraits* dsp = BrellModes::DspOfSweepCtrl(type);
  if (!STX_VERIFY_MSG(dsp, "unexpected sweep control type")) return nullptr;
  return kSweepCtrlMakers[static_cast<size_t>(dsp->id)](registry, *dsp);
}
