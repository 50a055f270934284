#include "graphmgr/Activator.h"

#include <cstddef>

#include "stx/assert.h"

namespace GraphUtil {

void CActivator::SetCount(int count) {
  m_nCount = count < 0 ? 0 : count;
  m_Enable.resize(static_cast<size_t>(m_nCount), 0);
}

void CActivator::CopyState(const CActivator& other) {
  m_nCount = other.m_nCount;
  m_nActive = other.m_nActive;
  m_Enable = other.m_Enable;
}

int CActivator::GetActive() const { return m_pHook ? m_pHook->MapActive(m_nActive) : m_nActive; }

void CActivator::SetActive(int iIndex) {
  if (!STX_VERIFY(iIndex < GetCount())) return;
  if (m_pHook) iIndex = m_pHook->OnActivate(iIndex);
  m_nActive = iIndex;
  if (!IsEnable(iIndex)) SetEnable(true, iIndex);
  if (m_pHook) m_pHook->Activated(iIndex);
}

void CActivator::SetEnable(bool bEnable, int iIndex) {
  if (iIndex < 0) iIndex = GetActive();
  if (iIndex < 0) return;
  if (!STX_VERIFY(iIndex < GetCount())) return;
  if (m_pHook) bEnable = m_pHook->OnEnable(bEnable, iIndex);
  if (!STX_VERIFY_MSG(static_cast<int>(m_Enable.size()) == GetCount(), "(int)m_Enable.size() == GetCount()")) return;
  m_Enable[static_cast<size_t>(iIndex)] = bEnable ? 1 : 0;
  const int act = GetActive();
  if (bEnable && act < 0)
    SetActive(iIndex);
  else if (!bEnable && iIndex == act)
    SetActive(FindNext(iIndex, true));
  if (m_pHook) m_pHook->Enabled(bEnable, iIndex);
}

bool CActivator::IsEnable(int iIndex) const {
  if (iIndex < 0 || iIndex >= m_nCount) return false;
  if (!STX_VERIFY_MSG(static_cast<int>(m_Enable.size()) == GetCount(), "(int)m_Enable.size() == GetCount()"))
    return false;
  const bool stored = m_Enable[static_cast<size_t>(iIndex)] != 0;
  return m_pHook ? m_pHook->IsEnable(stored, iIndex) : stored;
}

int CActivator::FindNext(int iIndex, bool bForward) const {
  const int step = bForward ? 1 : -1;
  if (m_nCount == 0) return -1;
  iIndex += step;
  for (int i = 0; i < m_nCount - 1; ++i) {
    if (iIndex >= m_nCount) iIndex = 0;
    if (iIndex < 0) iIndex = m_nCount - 1;
    if (IsEnable(iIndex)) return iIndex;
    iIndex += step;
  }
  return -1;
}

}  // namespace GraphUtil
