/*
 * Stores one marker set per trace and routes queries and changes to the set in force for a trace
 * index. Uncoupled, that is the trace's own set; coupled, one trace's set stands in for the others
 * through m_pCoupled. The accessors get their set from SetOf and fall back to 0, false, -1 or an
 * empty list when the index is invalid. On and active states live in the set's activator.
 */
#pragma once
// The member functions of CMkrSets (graphmgr/MkrSets.h). Included only by
// the sources that instantiate them for their set type.
#include "graphmgr/MkrSets.h"
#include "stx/assert.h"

namespace GraphUtil::GraphUtil_private {

template <class Set, class Marker>
CMkrSets<Set, Marker>::CMkrSets() = default;

template <class Set, class Marker>
CMkrSets<Set, Marker>::~CMkrSets() = default;

// Takes ownership. The position in m_vSets is the trace index, so sets must be added in trace
// order.
template <class Set, class Marker>
void CMkrSets<Set, Marker>::AddSet(std::unique_ptr<Set> set) {
  m_vSets.push_back(std::move(set));
}

template <class Set, class Marker>
Set* CMkrSets<Set, Marker>::OwnSetOf(int iTr) {
  if (!STX_VERIFY(iTr >= 0 && iTr < GetTraceCount())) return nullptr;
  return m_vSets[static_cast<size_t>(iTr)].get();
}

template <class Set, class Marker>
Set* CMkrSets<Set, Marker>::SetOf(int iTr) {
  // The trace's own set is looked up even while coupled, so an invalid index yields null in both
  // states.
  Set* own = OwnSetOf(iTr);
  return own && m_pCoupled ? m_pCoupled : own;
}

template <class Set, class Marker>
Set* CMkrSets<Set, Marker>::Couple(bool bOn, int iTr) {
  Set* own = OwnSetOf(iTr);
  if (!own) return nullptr;
  if (bOn) {
    // The first trace to couple provides the shared set; a later call for another trace leaves it
    // in place.
    if (!m_pCoupled) m_pCoupled = own;
    return m_pCoupled;
  }
  if (!m_pCoupled) return nullptr;
  // Before the traces part, the shared content is copied to the others, so they go on with the
  // markers they had in common.
  for (auto& set : m_vSets)
    if (set.get() != m_pCoupled) set->CopyFrom(*m_pCoupled);
  m_pCoupled = nullptr;
  return nullptr;
}

template <class Set, class Marker>
int CMkrSets<Set, Marker>::GetMkrCount(int iTr) {
  Set* set = SetOf(iTr);
  return set ? set->GetMkrCount() : 0;
}

template <class Set, class Marker>
bool CMkrSets<Set, Marker>::GetMkrState(int iMkr, int iTr) {
  Set* set = SetOf(iTr);
  return set && set->activator.IsEnable(iMkr);
}

template <class Set, class Marker>
void CMkrSets<Set, Marker>::SetMkrState(bool bOn, int iMkr, int iTr) {
  if (Set* set = SetOf(iTr)) set->activator.SetEnable(bOn, iMkr);
}

template <class Set, class Marker>
int CMkrSets<Set, Marker>::GetActiveMkr(int iTr) {
  Set* set = SetOf(iTr);
  return set ? set->activator.GetActive() : -1;
}

template <class Set, class Marker>
void CMkrSets<Set, Marker>::SetActiveMkr(int iMkr, int iTr) {
  if (Set* set = SetOf(iTr)) set->activator.SetActive(iMkr);
}

// With markers 0 to 3 on and 2 active the order is 3, 1, 0, 2, so the active one is painted last
// and picked first. The pointers refer to elements of the set's vector and do not survive a
// resize.
template <class Set, class Marker>
std::vector<Marker*> CMkrSets<Set, Marker>::GetDrawOrder(int iTr) {
  std::vector<Marker*> order;
  Set* set = SetOf(iTr);
  if (!set) return order;
  const int active = set->activator.GetActive();
  for (int i = set->GetMkrCount() - 1; i >= 0; --i)
    if (i != active && set->activator.IsEnable(i)) order.push_back(&set->markers[static_cast<size_t>(i)]);
  if (active >= 0 && active < set->GetMkrCount()) order.push_back(&set->markers[static_cast<size_t>(active)]);
  return order;
}

}  // namespace GraphUtil::GraphUtil_private
