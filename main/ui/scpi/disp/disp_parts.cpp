#include "ui/scpi/disp/DispParts.h"

namespace BrellDisp {
namespace {

struct ScreenParts {
  MeasWnd* view = nullptr;
  CStatusWnd* status = nullptr;
  TextWnd::CTextWnd* echo = nullptr;
};

ScreenParts& Parts() {
  static ScreenParts parts;
  return parts;
}

template <class T>
void Withdraw(T*& slot, const T* part) {
  if (slot == part) slot = nullptr;
}

}  // namespace

void SetMeasView(MeasWnd* view) { Parts().view = view; }
void WithdrawMeasView(const MeasWnd* view) { Withdraw(Parts().view, view); }
void SetStatusWindow(CStatusWnd* status) { Parts().status = status; }
void WithdrawStatusWindow(const CStatusWnd* status) { Withdraw(Parts().status, status); }
void SetEchoWindow(TextWnd::CTextWnd* echo) { Parts().echo = echo; }
void WithdrawEchoWindow(const TextWnd::CTextWnd* echo) { Withdraw(Parts().echo, echo); }

MeasWnd* MeasView() { return Parts().view; }
CStatusWnd* StatusWindow() { return Parts().status; }
TextWnd::CTextWnd* EchoWindow() { return Parts().echo; }

}  // namespace BrellDisp
