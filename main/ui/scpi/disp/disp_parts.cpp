/*
 * Looks up the ScreenParts of the current program context at each call and returns its pointers,
 * which callers test for null.
 */
#include "ui/scpi/disp/DispParts.h"

#include "base/ProgramContext.h"

namespace BrellDisp {

ScreenParts& Screen(BrellContext::ProgramContext& context) { return context.Part<ScreenParts>(); }

MeasWnd* MeasView() { return Screen(BrellContext::Current()).view; }
CStatusWnd* StatusWindow() { return Screen(BrellContext::Current()).status; }
TextWnd::CTextWnd* EchoWindow() { return Screen(BrellContext::Current()).echo; }

}  // namespace BrellDisp
