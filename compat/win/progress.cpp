// The "msctls_progress32" control: a range, a step and a position clamped
// into the range. Painting is the default one (the bar has no painter).
#include <algorithm>
#include <map>
#include <mutex>

#include "queue_internal.h"

namespace compat_win {
namespace {

struct ProgressState {
  int low = 0;
  int high = 100;
  int step = 10;
  int pos = 0;
};

// The bars of the process by window. Thread: any; each bar's messages on
// its window's thread; mutex guards the map.
struct ProgressControlState {
  std::mutex mutex;
  std::map<HWND, ProgressState> bars;
};

ProgressControlState& ProgressBars() {
  static ProgressControlState state;
  return state;
}

// Sets the position clamped into the range; returns the previous one.
LRESULT MoveTo(ProgressState& bar, long pos) {
  const int previous = bar.pos;
  bar.pos = static_cast<int>(std::clamp<long>(pos, bar.low, std::max(bar.low, bar.high)));
  return previous;
}

LRESULT OnProgressMessage(ProgressState& bar, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case PBM_SETRANGE: {
      const LRESULT previous = MAKELPARAM(bar.low, bar.high);
      bar.low = static_cast<int16_t>(LOWORD(lParam));
      bar.high = static_cast<int16_t>(HIWORD(lParam));
      MoveTo(bar, bar.pos);
      return previous;
    }
    case PBM_SETPOS: return MoveTo(bar, static_cast<long>(wParam));
    case PBM_DELTAPOS: return MoveTo(bar, bar.pos + static_cast<long>(wParam));
    case PBM_SETSTEP: {
      const int previous = bar.step;
      bar.step = static_cast<int>(wParam);
      return previous;
    }
    case PBM_STEPIT: {
      // Stepping past the end starts again from the low end.
      const int previous = bar.pos;
      const long next = bar.pos + bar.step;
      bar.pos = next > bar.high ? bar.low + static_cast<int>(next - bar.high) : static_cast<int>(next);
      return previous;
    }
    case PBM_GETPOS: return bar.pos;
    default: return 0;
  }
}

}  // namespace

LRESULT ProgressProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ProgressControlState& bars = ProgressBars();
  if (msg == WM_NCDESTROY) {
    std::scoped_lock lock(bars.mutex);
    bars.bars.erase(hwnd);
    return 0;
  }
  if (msg < PBM_SETRANGE || msg > PBM_GETPOS) return DefWindowProc(hwnd, msg, wParam, lParam);
  std::scoped_lock lock(bars.mutex);
  return OnProgressMessage(bars.bars[hwnd], msg, wParam, lParam);
}

}  // namespace compat_win
