#include "instr/AnlgIntrMgr.h"

#include "base/UiDispatch.h"
#include "base/MeasFace.h"

HRESULT CAnlgIntrMgr::Connect(IAnapciDsp* board, BrellInstr::IMeasurement* meas) {
  if (!board) return E_POINTER;
  Disconnect();
  m_meas = meas;
  m_board = CAnapciPtr<IAnapciDsp>(board);
  IAnapciAnlgInt* source = nullptr;
  if (SUCCEEDED(AnapciCreateInstance(&source))) {
    m_source.Attach(source);
    m_source->Advise(this);
  }
  m_board->ArmInterrupt();
  return S_OK;
}

void CAnlgIntrMgr::Disconnect() {
  if (m_board) m_board->StopInterrupt();
  if (m_source) m_source->Advise(nullptr);
  m_source.Reset();
  m_board.Reset();
  m_meas = nullptr;
}

void CAnlgIntrMgr::OnInterrupt() {
  if (m_board) m_board->AcknowledgeInterrupt();
  // The measurement object belongs to the UI thread.
  IInstrEvent* sink = m_sink;
  BrellInstr::IMeasurement* meas = m_meas;
  if (meas) BrellEvent::RunOnUiThread([sink, meas] { meas->CheckInputOverload(sink); });
}
