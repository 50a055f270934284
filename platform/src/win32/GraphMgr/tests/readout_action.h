#pragma once
// The read-outs an instrument's marker action adds (as the instrument's
// graph manager does): every marker that is on, in index order, with its
// stimulus and response, relative to the reference marker while the
// reference state is on; ">" marks the active marker and 0xC4 (Delta) the
// reference marker.
#include <string>

#include "graphmgr/DispSet.h"
#include "graphmgr/MkrMgr.h"
#include "stx/string.h"

namespace graphmgr_test {

class ReadoutMkrAct : public GraphUtil::CMouseActMkrDef {
 public:
  using CMouseActMkrDef::CMouseActMkrDef;

  void AddAnnotation(GraphUtil::IDispSet* disp) override {
    auto* set = dynamic_cast<GraphUtil::CDispSetBase*>(disp);
    GraphUtil::CMkrMgr& mgr = *GetMkrMgr();
    const int iTr = disp->GetTraceMgr()->GetTraceIndex();
    const int active = mgr.GetActiveMkr(iTr);
    const bool refOn = mgr.GetRefMkrState(iTr);
    for (int i = 0; i < mgr.GetMkrCount(iTr); ++i) {
      if (!mgr.GetMkrState(i, iTr)) continue;
      const bool isRef = refOn && i == mgr.GetRefMkr(iTr);
      const GraphUtil::ValuePoint v = mgr.GetMkrValue(i, iTr, GraphUtil::POS_AUTO);
      const std::string label = isRef ? std::string("\xC4") : std::to_string(i + 1);
      set->AppendAnnotText(true, stx::format("%s%s: %10.4g %8.2f\n", i == active ? ">" : " ", label.c_str(), v.x, v.y));
    }
  }
};

}  // namespace graphmgr_test
