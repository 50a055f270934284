#include "instr/AnlgIntrMgr.h"

#include "base/UiDispatch.h"
#include "instr/InstrGlobalParam.h"

HRESULT CAnlgIntrMgr::Connect(IAnapciDsp* board) {
  if (!board) return E_POINTER;
  Disconnect();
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
}

void CAnlgIntrMgr::OnInterrupt() {
  if (m_board) m_board->AcknowledgeInterrupt();
  // The global parameters belong to the UI thread.
  IInstrEvent* sink = m_sink;
  BrellEvent::RunOnUiThread([sink] { CheckInputOverload(sink); });
}
