#pragma once
// The screen parts the DISPlay commands drive: the measurement view, the
// status line and the echo window. The program hands each over when it
// makes it and takes it back before it destroys it; until then (and in
// trees grown without a screen) the getters answer null and the commands
// change only the tree and the instruments.
//
// Thread: the UI thread only.
class MeasWnd;
class CStatusWnd;

namespace TextWnd {
class CTextWnd;
}

namespace BrellDisp {

// Withdrawing a part that is not the current one leaves the current one.
void SetMeasView(MeasWnd* view);
void WithdrawMeasView(const MeasWnd* view);
void SetStatusWindow(CStatusWnd* status);
void WithdrawStatusWindow(const CStatusWnd* status);
void SetEchoWindow(TextWnd::CTextWnd* echo);
void WithdrawEchoWindow(const TextWnd::CTextWnd* echo);

MeasWnd* MeasView();
CStatusWnd* StatusWindow();
TextWnd::CTextWnd* EchoWindow();

}  // namespace BrellDisp
