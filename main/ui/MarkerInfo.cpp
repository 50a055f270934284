#include "ui/MarkerInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "MathUtil/NumText.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/UiSecurity.h"
#include "graphmgr/GraphMgr.h"
#include "graphmgr/MkrMgr.h"
#include "instr/InstrBase.h"
#include "ui/ActiveInstr.h"

namespace UiUtil {
namespace {

struct ActiveMarker {
  CInstrBase* instr = nullptr;
  GraphUtil::CMkrMgr* markers = nullptr;
  int t = 0;
  int m = -1;
};

// The shown instrument's active trace and its active marker; m is -1
// without one.
ActiveMarker FindActiveMarker() {
  ActiveMarker a;
  a.instr = GetActiveInstr();
  GraphMgr::CGraphMgr* graph = a.instr ? a.instr->GetGraphMgr() : nullptr;
  if (!graph) return a;
  a.markers = graph->GetMkrMgr();
  a.t = std::max(graph->GetActiveTrace(), 0);
  if (a.markers && a.t < a.markers->GetTraceCount()) a.m = a.markers->GetActiveMkr(a.t);
  return a;
}

}  // namespace

void CMarkerInfo::SetValue(double x) {
  ActiveMarker a = FindActiveMarker();
  if (a.m < 0) return;
  a.markers->SetMkrPos(x, a.m, a.t, GraphUtil::POS_AUTO);
  if (FindScpiNodeByPath("DISP:update")) Scpi("DISP:update").Command();
}

double CMarkerInfo::GetValue() {
  ActiveMarker a = FindActiveMarker();
  return a.m >= 0 ? a.markers->GetMkrValue(a.m, a.t, GraphUtil::POS_AUTO).x : 0.0;
}

double CMarkerInfo::Step(double fraction, bool up) {
  ActiveMarker a = FindActiveMarker();
  if (a.m < 0) return 0.0;
  const int n = a.instr->GetPoints(a.t);
  if (n < 2) return GetValue();  // one point: nowhere to go
  const double last = n - 1;
  double step = last * fraction;
  if (a.markers->GetContinuous(a.t) && step < 1) step = 1;
  if (!up) step = -step;
  double p = std::clamp(a.markers->GetMkrIndex(a.m, a.t), 0.0, last);
  p = std::clamp(p + step, 0.0, last);
  p = std::round(p * 1e5) / 1e5;
  if (std::fabs(p - std::round(p)) < 5e-6) p = std::round(p);
  a.markers->PlaceMkr(p, a.m, a.t);
  return GetValue();
}

double CMarkerInfo::StepValue(double, bool up) { return Step(0.1, up); }

double CMarkerInfo::StepValueEx(double, bool up, unsigned char kind) {
  if (kind == 1) {
    ActiveMarker a = FindActiveMarker();
    if (a.m < 0) return 0.0;
    if (!a.markers->GetContinuous(a.t)) return Step(0.002, up);
    const int n = a.instr->GetPoints(a.t);
    return n < 2 ? GetValue() : Step(0.5 / (n - 1), up);
  }
  return Step(kind == 2 ? 0.01 : 0.02, up);
}

std::string CMarkerInfo::FormatValue(double x) {
  const int digits = GetUnit() == "Hz" ? 0 : -10;
  return MathUtil::NumToEng(x, digits, 1, true, true, MathUtil::CDblTraits(1e-15, 13));
}

double CMarkerInfo::ParseValue(const std::string& text) { return MathUtil::ParseEngNumber(text, 0); }

void CMarkerInfo::StepAndSet(bool up) { SetValue(StepValue(0, up)); }

void CMarkerInfo::StepAndSetEx(bool up, unsigned char kind) { SetValue(StepValueEx(0, up, kind)); }

void CMarkerInfo::Refresh() {
  ActiveMarker a = FindActiveMarker();
  if (a.m < 0) return;
  a.markers->SetMkrState(false, a.m, a.t);
  a.markers->SetMkrState(true, a.m, a.t);
  SetValue(GetValue());
}

std::string CMarkerInfo::GetUnit() {
  ActiveMarker a = FindActiveMarker();
  return a.instr ? a.instr->GetTraceXUnit(-1) : std::string();
}

bool CMarkerInfo::IsWideRange() {
  const std::string unit = GetUnit();
  return unit != "V" && unit != "s";
}

bool CMarkerInfo::IsMasked() { return UiUtil::IsMasked(SecurityMaskOfUnit(GetUnit())); }

std::string CMarkerInfo::GetTitle() {
  ActiveMarker a = FindActiveMarker();
  if (a.m < 0) return {};
  char title[32];
  if (!a.markers->GetRefMkrState(a.t))
    std::snprintf(title, sizeof title, "Marker %d", a.m + 1);
  else if (a.markers->GetRefMkr(a.t) == a.m)
    std::snprintf(title, sizeof title, "Reference Marker");
  else
    std::snprintf(title, sizeof title, "Marker %d-Ref", a.m + 1);
  return title;
}

}  // namespace UiUtil
