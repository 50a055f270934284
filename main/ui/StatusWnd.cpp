#include "ui/StatusWnd.h"

#include <cctype>
#include <cstdio>

#include "base/BrellAppEvents.h"
#include "graphmgr/Axis.h"
#include "instr/InstrBase.h"
#include "instr/InstrGlobalParam.h"
#include "instr/Meas.h"
#include "base/MeasFace.h"
#include "base/UiSecurity.h"
#include "ui/UiUtil.h"
#include "ui/WindowUtil.h"

namespace BrellUi {
namespace {

constexpr COLORREF kWhite = PALETTERGB(255, 255, 255);
constexpr COLORREF kBlack = PALETTERGB(0, 0, 0);
constexpr COLORREF kGrey = PALETTERGB(128, 128, 128);
constexpr COLORREF kDarkGrey = PALETTERGB(64, 64, 64);
constexpr COLORREF kBlue = PALETTERGB(64, 64, 128);
constexpr COLORREF kRed = PALETTERGB(128, 32, 32);
constexpr COLORREF kYellow = PALETTERGB(255, 255, 0);

// An indicator that is lit (white on its colour) or out (grey on dark grey).
StatusItem Lamp(const std::string& text, bool lit, COLORREF litBack) {
  return lit ? StatusItem{1, text, kWhite, litBack} : StatusItem{1, text, kGrey, kDarkGrey};
}

StatusItem ExtRef(int input, int state) {
  const std::string n = std::to_string(input);
  return StatusItem{1, (state == 2 ? "Unlock" : "ExtRef") + n, state == 0 ? kGrey : kWhite,
                    state == 0 ? kDarkGrey : state == 1 ? kBlue : kRed};
}

StatusItem SourceVoltage(const char* name, const StatusState& s, int output) {
  const std::string level = UiUtil::FormatValueSecured(UiUtil::IsSecured(2), s.sourceLevel[output], 0, 2, true, true,
                                                       MathUtil::CDblTraits());
  const std::string text = std::string(name) + level + "V";
  if (!s.sourceOn[output]) return StatusItem{1, text, kGrey, kDarkGrey};
  return StatusItem{1, text, kWhite, s.sourceLimited[output] ? kRed : kBlue};
}

const char* TriggerText(const StatusState& s) {
  if (s.trigState == TrigState::Idle) return "Hold";
  if (s.trigState == TrigState::Running) {
    if (s.activeType != inst_TR) return "Meas";
    switch (s.trigSource) {
      case BrellInstr::kTrigSourceExternal: return "Ext";
      case BrellInstr::kTrigSourceNarrowVideo: return "NVideo";
      case BrellInstr::kTrigSourceWideVideo: return "WVideo";
      default: return "Meas";
    }
  }
  static constexpr const char* kWaiting[] = {"---", "Ext", "Meas", "Bus", "NVideo", "WVideo", "Man"};
  return s.trigSource >= 1 && s.trigSource <= 6 ? kWaiting[s.trigSource] : kWaiting[0];
}

void AddIndicators(const StatusState& s, bool clockShown, std::vector<StatusItem>& items) {
  char text[50];
  if (s.showPosition) {
    std::snprintf(text, sizeof text, " %f , %f ", s.position[0], s.position[1]);
    items.push_back({1, text, kWhite, kDarkGrey});
  } else if (clockShown) {
    const std::tm& t = s.localTime;
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min);
    items.push_back({1, text, kWhite, kDarkGrey});
  }
  items.push_back(s.serviceMode ? StatusItem{1, "Svc", kWhite, kRed} : StatusItem{1, "Svc", kGrey, kDarkGrey});
  items.push_back(Lamp(s.programRunning ? "Run" : "Stop", s.programRunning, kBlue));
  items.push_back(ExtRef(2, s.extRef2));
  items.push_back(ExtRef(1, s.extRef1));
  const std::string attn = UiUtil::MaskText(UiUtil::IsSecured(2), GraphUtil::FormatAxisValue(s.attenuation, 4), 2, 2);
  items.push_back(Lamp("Attn " + attn + "dB", !(s.hasActive && s.activeType == inst_BB), kBlue));
  items.push_back(SourceVoltage("Pow ", s, 1));
  items.push_back(SourceVoltage("Ctrl ", s, 0));
  items.push_back(Lamp("Cor", s.correction, kBlue));
  if (s.hasActive)
    items.push_back(
        {1, std::string(BrellModes::kModes[s.activeType].statusName) + ": " + TriggerText(s), kBlack, kYellow});
}

}  // namespace

std::vector<StatusItem> StatusItems(const StatusState& state, bool updateEnabled, bool clockShown,
                                    const std::string& message, bool error) {
  std::vector<StatusItem> items;
  if (!message.empty()) items.push_back({0, message, kWhite, error ? kRed : kGrey});
  if (updateEnabled)
    AddIndicators(state, clockShown, items);
  else
    items.push_back({1, "Update Off", kWhite, kRed});
  if (state.simulation) items.push_back({1, "Sim", kWhite, kDarkGrey});
  return items;
}

}  // namespace BrellUi

namespace BrellUi {

bool StatusState::SameAs(const StatusState& o) const {
  const std::tm& t = localTime;
  const std::tm& u = o.localTime;
  return showPosition == o.showPosition && position[0] == o.position[0] && position[1] == o.position[1] &&
         t.tm_year == u.tm_year && t.tm_mon == u.tm_mon && t.tm_mday == u.tm_mday && t.tm_hour == u.tm_hour &&
         t.tm_min == u.tm_min && serviceMode == o.serviceMode && programRunning == o.programRunning &&
         extRef2 == o.extRef2 && extRef1 == o.extRef1 && attenuation == o.attenuation && hasActive == o.hasActive &&
         activeType == o.activeType && trigState == o.trigState && trigSource == o.trigSource &&
         sourceLevel[0] == o.sourceLevel[0] && sourceLevel[1] == o.sourceLevel[1] && sourceOn[0] == o.sourceOn[0] &&
         sourceOn[1] == o.sourceOn[1] && sourceLimited[0] == o.sourceLimited[0] &&
         sourceLimited[1] == o.sourceLimited[1] && correction == o.correction && simulation == o.simulation;
}

}  // namespace BrellUi

bool CStatArea::Inputs::SameAs(const Inputs& o) const {
  return state.SameAs(o.state) && text == o.text && errorShown == o.errorShown && clockShown == o.clockShown &&
         updateEnabled == o.updateEnabled && securityLevel == o.securityLevel;
}

const std::vector<BrellUi::StatusItem>& CStatArea::Items() {
  Inputs now{{}, text, errorShown, clockShown, updateEnabled, UiUtil::GetSecurityLevel()};
  source_.Read(now.state);
  if (!laidOutFrom_ || !now.SameAs(*laidOutFrom_)) {
    items_ = BrellUi::StatusItems(now.state, updateEnabled, clockShown, text, errorShown);
    laidOutFrom_ = std::move(now);
  }
  return items_;
}

void CStatArea::AddItems() {
  for (const BrellUi::StatusItem& item : Items())
    AddColorItem(item.group, item.text, true, -1, kAlignCentre, item.textColour, item.backColour);
}

namespace {
constexpr const char* kStatusClass = "MaxtrelZQACStatusWindow";
}

CStatusWnd::CStatusWnd(std::unique_ptr<BrellUi::IStatusSource> source)
    : source_(std::move(source)), area_(*source_) {}

CStatusWnd::~CStatusWnd() { Destroy(); }

HWND CStatusWnd::Create(HWND parent) {
  hwnd_ = BrellUi::CreateChildWindow(kStatusClass, &Proc, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, parent, this);
  return hwnd_;
}

void CStatusWnd::Destroy() {
  if (clockTimer_ && hwnd_ && IsWindow(hwnd_)) KillTimer(hwnd_, clockTimer_);
  clockTimer_ = 0;
  BrellUi::DestroyChildWindow(hwnd_);
}

void CStatusWnd::SetUpdateState(bool on) {
  updateEnabled_ = on;
  area_.updateEnabled = on;
  Repaint();
}

void CStatusWnd::EnableClock(bool on) {
  if (on) {
    if (!clockTimer_ && hwnd_) clockTimer_ = SetTimer(hwnd_, kClockTimer, kClockPeriodMs, nullptr);
    area_.clockShown = true;
  } else {
    if (clockTimer_ && hwnd_) KillTimer(hwnd_, clockTimer_);
    clockTimer_ = 0;
    area_.clockShown = false;
  }
  Repaint();
}

void CStatusWnd::Refresh() {
  if (updateEnabled_) Repaint();
}

// Drawn again only when an item differs from the last paint: a set that
// changed nothing on the line costs no paint.
void CStatusWnd::Repaint() {
  area_.text = GetText();
  area_.errorShown = IsError();
  if (hwnd_ && area_.Items() != painted_) InvalidateRect(hwnd_, nullptr, FALSE);
}

void CStatusWnd::PaintTo(HDC dc, const RECT& rect) {
  area_.text = GetText();
  area_.errorShown = IsError();
  area_.SetRect(rect, 1);
  area_.Draw(dc, 3, false, false);
}

void CStatusWnd::OnPaint() {
  BrellUi::PaintBuffered(hwnd_, [this](HDC dc, const RECT& client) {
    PaintTo(dc, client);
    painted_ = area_.LaidOut();
  });
}

LRESULT CStatusWnd::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = BrellUi::WindowObject<CStatusWnd>(hwnd);
  if (!self) return DefWindowProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_PAINT:
      self->OnPaint();
      return 0;
    case WM_TIMER:
      if (wParam == kClockTimer) self->Refresh();
      return 0;
    case WM_CLOSE:
      if (self->clockTimer_) KillTimer(hwnd, self->clockTimer_);
      self->clockTimer_ = 0;
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

namespace BrellUi {
namespace {

// The attenuator and DC outputs of the measurement object.
void ReadMeasParams(CInstrGlobalParam& params, StatusState& s) {
  s.attenuation = params.GetAttenuation();
  for (int a = 0; a < 2; ++a) {
    bool limited = false;
    s.sourceLevel[a] = params.GetEffectiveSourceVoltage(a, &limited);
    s.sourceLimited[a] = limited;
    s.sourceOn[a] = params.GetSourceVoltageState(a);
  }
  s.correction = params.GetControlVoltageCorrection();
}

class CProgramStatusSource final : public IStatusSource {
 public:
  CProgramStatusSource(std::function<BrellInstr::IMeasurement*()> meas, std::function<bool()> simulation)
      : meas_(std::move(meas)), simulation_(std::move(simulation)) {}
  void Read(StatusState& s) override {
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &s.localTime);
    s.showPosition = BrellEvent::IsShowPosition();
    BrellEvent::GetPosition(s.position[0], s.position[1]);
    s.serviceMode = BrellEvent::IsServiceMode();
    s.programRunning = BrellEvent::IsProgramRunning();
    s.extRef2 = BrellEvent::GetExtRef2State();
    s.extRef1 = BrellEvent::GetExtRef1State();
    s.simulation = simulation_();
    BrellInstr::IMeasurement* meas = meas_();
    if (auto* measObject = dynamic_cast<CMeas*>(meas)) ReadMeasParams(measObject->GlobalParam(), s);
    auto* instr = meas ? dynamic_cast<CInstrBase*>(meas->ActiveInstrument()) : nullptr;
    s.hasActive = false;
    if (!instr) return;
    // The instrument name is the mode mnemonic and its number ("PN1").
    std::string mode = instr->GetInstrName();
    while (!mode.empty() && std::isdigit(static_cast<unsigned char>(mode.back()))) mode.pop_back();
    const BrellModes::ModeTraits* row = BrellModes::FindMode(mode);
    if (!row) return;
    s.hasActive = true;
    s.activeType = row->type;
    const CTrigSys& trig = instr->GetTrigSys();
    s.trigState = trig.IsIdle()                                   ? TrigState::Idle
                  : trig.GetCurrentState() == trig.GetRunState() ? TrigState::Running
                                                                  : TrigState::Waiting;
    s.trigSource = instr->GetTriggerSource();
  }

 private:
  std::function<BrellInstr::IMeasurement*()> meas_;
  std::function<bool()> simulation_;
};

}  // namespace

std::unique_ptr<IStatusSource> MakeProgramStatusSource(std::function<BrellInstr::IMeasurement*()> meas,
                                                       std::function<bool()> simulation) {
  return std::make_unique<CProgramStatusSource>(std::move(meas), std::move(simulation));
}

}  // namespace BrellUi
