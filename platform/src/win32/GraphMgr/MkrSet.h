#pragma once
// The markers of one trace (private to the marker manager).
#include <vector>

#include "graphmgr/Activator.h"
#include "graphmgr/MkrMgr.h"

namespace GraphUtil::GraphUtil_private {

class CMkrSet {
 public:
  explicit CMkrSet(int count) { Resize(count); }
  virtual ~CMkrSet() = default;

  // New markers get default fields and their own index; the active and the
  // reference marker are held below count.
  void Resize(int count);
  int GetMkrCount() const { return static_cast<int>(markers.size()); }
  // Takes everything of the other set but the activator's hook.
  void CopyFrom(const CMkrSet& other);
  // Stores a position for marker iMkr (already resolved; -1 does nothing):
  // rounded to a point when not continuous, never below 0.
  void SetMkrIndex(double d, int iMkr);

  int refMkr = -1;
  bool continuous = true;
  bool refState = false;
  std::vector<CMkr> markers;
  CActivator activator;
};

// Installed in a set's activator: tells the manager which marker of which
// trace becomes active.
class CMkrActivatorHook : public IActivatorHook {
 public:
  CMkrActivatorHook(int iTr, CMkrMgr* mgr) : m_nTrace(iTr), m_pMgr(mgr) {}
  int OnActivate(int index) override {
    m_pMgr->OnMkrActivate(index, m_nTrace);
    return index;
  }

 private:
  int m_nTrace;
  CMkrMgr* m_pMgr;
};

}  // namespace GraphUtil::GraphUtil_private
