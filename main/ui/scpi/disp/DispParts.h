#pragma once
// The screen parts the DISPlay commands drive: the measurement view, the
// status line and the echo window, held by the program context
// (ScreenParts). The program names each there when it makes it and takes
// it back before it destroys it; until then (and in trees grown without a
// screen) the getters answer null and the commands change only the tree
// and the instruments.
//
// Thread: the UI thread only.
class MeasWnd;
class CStatusWnd;

namespace BrellContext {
struct ProgramContext;
}
namespace TextWnd {
class CTextWnd;
}

namespace BrellDisp {

struct ScreenParts {
  MeasWnd* view = nullptr;
  CStatusWnd* status = nullptr;
  TextWnd::CTextWnd* echo = nullptr;
};
ScreenParts& Screen(BrellContext::ProgramContext& context);

// The published context's parts.
MeasWnd* MeasView();
CStatusWnd* StatusWindow();
TextWnd::CTextWnd* EchoWindow();

}  // namespace BrellDisp
