#pragma once
// The measurement view (view "root"): one graph window per instrument,
// arranged in a grid of views by a view divider. Exactly one window is the
// active one; every change of it tells the SCPI tree ("instr:active:link").
//
// Thread: the UI thread only.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/BrellModes.h"
#include "graphicutil/ViewDivider.h"
#include "win/win.h"

class CGraphWnd;
class ScpiItem;

namespace BrellInstr {
class IMeasurement;
}

class MeasWnd {
 public:
  static constexpr const char* kClassName = "MaxtrelZQACMeasWindow";

  // The divider that relinks the SCPI tree when the active view changes.
  // The SCPI items the view and its windows use ("instr:active:link",
  // "instr:<name>:link") are skipped while the tree has none.
  class CWndDivider : public GraphicUtil::CViewDivider {
   public:
    void SetActive(int iActive) override;
  };

  // Instrument counts per mode in type order (FP, PN, SP, TR, AM, BB, USER).
  explicit MeasWnd(const std::array<int, inst_type_max>& counts);
  virtual ~MeasWnd();
  MeasWnd(const MeasWnd&) = delete;
  MeasWnd& operator=(const MeasWnd&) = delete;

  // Before Create: the instruments to bind, and what WM_CLOSE stops
  // besides the active trigger channel (the DSP objects).
  void SetMeas(BrellInstr::IMeasurement* meas) { meas_ = meas; }
  BrellInstr::IMeasurement* GetMeas() const { return meas_; }
  void SetStopHook(std::function<void()> stop) { stop_ = std::move(stop); }

  // Creates the window and the graph windows and binds the instruments.
  HWND Create(HWND parent);
  void Destroy();
  HWND GetHwnd() const { return hwnd_; }

  // Re-divides when nCol or nRow is given (merging the corners when any is
  // given), then places every window.
  void Relayout(int nCol = 0, int nRow = 0, int x1 = 0, int y1 = 0, int x2 = 0, int y2 = 0);
  void NextWindow();
  void ActivateByName(const std::string& name);
  // Puts the windows in the order of the names, the others after them;
  // false (nothing moves) for an unknown or repeated name.
  bool Reorder(const std::vector<std::string>& names);
  void EnableDisplay(bool on);
  bool IsDisplayEnabled() const { return displayEnabled_; }
  // Every graph window repaints its graph at the next paint (not while the
  // display is off): a setting may have changed what it shows.
  void RefreshGraphs();
  // After a set of item, the graph windows it may have changed repaint at
  // the next paint: that of the instrument whose subtree holds the item
  // ("SENSe:PN1:..."), or every one for an item outside the instruments'
  // subtrees (common, display and system commands; not the status
  // reporting nor PROGram, which no graph shows); every one too when the
  // active instrument changed, which each label strip shows.
  void RefreshAfterSet(const ScpiItem& item);
  void SetZoom(double z);
  void ToggleMaximize();
  // Stops the active trigger channel and the DSP objects (WM_CLOSE).
  void StopAll();

  CWndDivider& GetDivider() { return divider_; }
  const std::vector<std::unique_ptr<CGraphWnd>>& Windows() const { return windows_; }
  CGraphWnd* GetActiveWindow() const;

 private:
  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void Bind();

  CWndDivider divider_;
  std::vector<std::unique_ptr<CGraphWnd>> windows_;
  BrellInstr::IMeasurement* meas_ = nullptr;
  std::function<void()> stop_;
  bool displayEnabled_ = true;
  std::array<int, inst_type_max> counts_;
  HWND hwnd_ = nullptr;
  // The active instrument when the last set was seen (RefreshAfterSet).
  const void* lastActive_ = nullptr;
};
