#pragma once
// A display set's traces for graticule tests: a data and a memory trace
// with plain fields and the standard colour table of trace index 0.
#include <string>
#include <vector>

#include "graphmgr/TraceMgr.h"

namespace graphmgr_test {

class FakeTrace : public GraphUtil::ITraceInfo {
 public:
  std::vector<double>& GetData() override { return points; }
  bool IsVisible() override { return visible; }
  std::vector<std::string> GetTextLines() override { return {}; }
  int GetSweepPos() override { return sweepPos; }

  // n X values followed by n Y values.
  void Set(const std::vector<double>& x, const std::vector<double>& y) {
    points = x;
    points.insert(points.end(), y.begin(), y.end());
  }

  std::vector<double> points;
  bool visible = true;
  int sweepPos = -1;
};

class FakeTraces : public GraphUtil::ITraceMgr {
 public:
  const std::vector<COLORREF>& GetColors() override { return colours; }
  GraphUtil::ITraceInfo* GetTraceInfo(int i) override { return i < 0 ? &trace[active] : &trace[i]; }
  int GetTraceCount() override { return 2; }
  int GetActive() override { return active; }
  std::string GetTitle() override { return "Trace"; }
  std::string GetRefLevelUnit() override { return "U"; }
  std::string GetPerDivUnit() override { return "U"; }
  std::string GetString4() override { return {}; }
  int GetTraceIndex() override { return index; }
  std::string GetLabel(int) override { return {}; }
  bool GetFlag1() override { return true; }
  bool GetFlag2() override { return numbered; }

  FakeTrace trace[2];
  int active = 0;
  int index = 0;
  bool numbered = false;
  // Data yellow, memory dimmed yellow, frame and labels grey, grid dark grey.
  std::vector<COLORREF> colours{0x0200FFFF, 0x02007F7F, 0x027F7F7F, 0x023F3F3F};
};

}  // namespace graphmgr_test
