#pragma once
// The status line (view "status"): the instrument's state indicators and
// the message or error of the user interface in one bevelled row. Its
// message rules are BrellEvent::CStatusLine's; the indicators are read from
// a status source at every paint, so the line always shows current state.
//
// Thread: the UI thread only (timer messages included).
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "StatArea/StatArea.h"
#include "base/BrellModes.h"
#include "base/StatusLine.h"
#include "win/win.h"

namespace BrellInstr {
class IMeasurement;
}

namespace BrellUi {

// Trigger-system states the line tells apart.
enum class TrigState { Idle, Running, Waiting };

// The indicators' inputs, read from the program at every paint.
struct StatusState {
  bool showPosition = false;
  double position[2] = {0, 0};
  std::tm localTime{};
  bool serviceMode = false;
  bool programRunning = false;
  int extRef2 = 0;  // 0 off, 1 locked, 2 unlocked
  int extRef1 = 0;
  int attenuation = 0;  // dB
  bool hasActive = false;
  inst_type activeType = inst_PN;
  TrigState trigState = TrigState::Idle;
  int trigSource = 2;  // BrellInstr's trigger-source codes
  // Source voltage outputs 0 (control) and 1 (power).
  double sourceLevel[2] = {0, 0};
  bool sourceOn[2] = {false, false};
  bool sourceLimited[2] = {false, false};
  bool correction = false;
  bool simulation = false;
  // Every field above; of the time, what the line shows (to the minute).
  bool SameAs(const StatusState& other) const;
};

class IStatusSource {
 public:
  virtual ~IStatusSource() = default;
  virtual void Read(StatusState& state) = 0;
};
// The program's: application events, the instruments' global parameters,
// the host clock, and from the registry (through the two functions, which
// may answer null and false while it starts) the measurement object and
// whether it runs on the simulation.
std::unique_ptr<IStatusSource> MakeProgramStatusSource(std::function<BrellInstr::IMeasurement*()> meas,
                                                       std::function<bool()> simulation);

struct StatusItem {
  int group;  // 0 start, 1 end
  std::string text;
  COLORREF textColour;
  COLORREF backColour;
  bool operator==(const StatusItem&) const = default;
};
// The items of the line, start item (the message) first, then the end
// items from the right edge inwards.
std::vector<StatusItem> StatusItems(const StatusState& state, bool updateEnabled, bool clockShown,
                                    const std::string& message, bool error);

}  // namespace BrellUi

// The status line's area: one row of items from StatusItems.
class CStatArea : public StatArea::CStatAreaBase {
 public:
  explicit CStatArea(BrellUi::IStatusSource& source) : CStatAreaBase(1, false, false), source_(source) {}
  std::string text;
  bool errorShown = false;
  bool clockShown = false;
  bool updateEnabled = true;
  // The items the line shows now. They are laid out again only when what
  // they are made of differs from the last time: the state read from the
  // source, the fields above and the security level that masks values. A
  // remote set that changed none of it costs a read and a comparison.
  const std::vector<BrellUi::StatusItem>& Items();
  // The items last laid out, without reading the state again: right after
  // a draw, what it drew.
  const std::vector<BrellUi::StatusItem>& LaidOut() const { return items_; }

 protected:
  void AddItems() override;

 private:
  // What the last laid-out items were made of.
  struct Inputs {
    BrellUi::StatusState state;
    std::string text;
    bool errorShown;
    bool clockShown;
    bool updateEnabled;
    int securityLevel;
    bool SameAs(const Inputs& other) const;
  };

  BrellUi::IStatusSource& source_;
  std::optional<Inputs> laidOutFrom_;
  std::vector<BrellUi::StatusItem> items_;
};

class CStatusWnd : public BrellEvent::CStatusLine {
 public:
  static constexpr UINT_PTR kClockTimer = 1;
  static constexpr UINT kClockPeriodMs = 10000;

  explicit CStatusWnd(std::unique_ptr<BrellUi::IStatusSource> source);
  ~CStatusWnd() override;
  CStatusWnd(const CStatusWnd&) = delete;
  CStatusWnd& operator=(const CStatusWnd&) = delete;

  HWND Create(HWND parent);
  void Destroy();
  HWND GetHwnd() const { return hwnd_; }

  // DISP:ENABle: off shows "Update Off" and stops repaints by Refresh.
  void SetUpdateState(bool on);
  // DISP:CLOCk: a timer repaints the clock every 10 s while it is on.
  void EnableClock(bool on);
  bool IsClockOn() const { return clockTimer_ != 0; }
  void Refresh() override;

  // Paints the line into dc over rect (what WM_PAINT does through a back buffer).
  void PaintTo(HDC dc, const RECT& rect);

 private:
  void Repaint() override;
  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void OnPaint();

  std::unique_ptr<BrellUi::IStatusSource> source_;
  CStatArea area_;
  std::vector<BrellUi::StatusItem> painted_;  // the items of the last paint
  HWND hwnd_ = nullptr;
  UINT_PTR clockTimer_ = 0;
  bool updateEnabled_ = true;
};
