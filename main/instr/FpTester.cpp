// The FP instrument's tester display: three panels, one per trace 0..2
// (frequency, power, current), each with a title area (the trace label,
// the pass/fail verdict of its limit test, for the frequency its unit), an
// information column with the limits, and the latest tester value in large
// type, red when its limit test failed. The panel of the graph's active
// trace has a highlighted frame; a click in a panel makes its trace active
// (CInstrFP::OnGraphEvent).
//
// Texts come from the DISPlay and CALCulate leaves of the mode; a leaf
// the tree does not have yet gives the value the instrument holds.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "MathUtil/DblTraits.h"
#include "MathUtil/NumText.h"
#include "ScpiMgr/ScpiArgs.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/UiSecurity.h"
#include "graphmgr/GraphMgr.h"
#include "instr/InstrFP.h"
#include "instr/TraceLimit.h"
#include "instr/chain/ProcChain.h"
#include "stx/assert.h"

namespace {

// A limit beyond this magnitude is no limit and is shown as it.
constexpr double kShownLimit = 9.9e37;
constexpr int kTitleFontHeight = 13;
constexpr int kVerdictFontHeight = 25;
constexpr int kFrameLine = 2;
constexpr int kValueInset = 10;
// The frequency formats of the tester in the order of their mnemonics
// HZ|HZV|DHZ|PCT|PPM (chain formats 0 Hz, 1 Hz/V, 8 relative Hz, 9 %,
// 10 ppm).
constexpr int kFreqFormats[] = {0, 1, 8, 9, 10};

// The leaf's answer, or the fallback while the tree has no such leaf.
template <class T>
T QueryOr(const std::string& path, T fallback) {
  try {
    if (!FindScpiNodeByPath(path)) return fallback;
    T value = fallback;
    Scpi(path).Query() >> value;
    return value;
  } catch (const ScpiException&) {
    return fallback;
  }
}

std::string TesterMasked(bool masked, const std::string& text) {
  return masked ? std::string(std::max<size_t>(text.size(), 4), '*') : text;
}

std::string Trim(std::string text) {
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// One line of text in a rectangle.
void PutText(HDC hdc, const std::string& text, RECT rc, UINT format) {
  DrawText(hdc, text.c_str(), static_cast<int>(text.size()), &rc, format | DT_SINGLELINE);
}

// A filled strip: the frame lines between the parts of a panel.
void FillStrip(HDC hdc, const RECT& rc, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(hdc, &rc, brush);
  DeleteObject(brush);
}

}  // namespace

int CInstrFP::FrequencyFormatIndex() {
  const int format = m_pTester->GetFormat(0);
  int index = 0;
  for (int i = 0; i < 5; ++i)
    if (kFreqFormats[i] == format) index = i;
  const ScpiEnum chosen = QueryOr<ScpiEnum>("CALC:FP:TRAC1:FORM:FREQ", ScpiEnum(static_cast<long>(index)));
  return static_cast<int>(static_cast<long>(chosen));
}

std::string CInstrFP::TesterTitleUnit() {
  switch (FrequencyFormatIndex()) {
    case 2:
      return "\xC4Hz";
    case 3:
      return "%";
    case 4:
      return "ppm";
    default:
      return "Hz";
  }
}

std::vector<std::string> CInstrFP::GetTesterLimitTexts(int trace) {
  CLimitMgr* limits = GetLimitMgr();
  if (!STX_VERIFY_MSG(limits, "FP instrument without its limit manager")) return {};
  CTraceLimit& limit = limits->GetTrace(trace);
  if (!limit.IsEnable()) return {};
  const std::vector<double>& upper = limit.GetUpperLimit();
  const std::vector<double>& lower = limit.GetLowerLimit();
  if (!STX_VERIFY_MSG(upper.size() == 1, "FP tester upper limit of other than one value") ||
      !STX_VERIFY_MSG(lower.size() == 1, "FP tester lower limit of other than one value"))
    return {};
  const bool masked = IsYSecured(trace);
  auto text = [&](double v) { return TesterMasked(masked, Trim(MathUtil::NumToEng(v, 6, 1, true, true))); };
  return {"Upper Limit: " + text(std::min(upper.front(), kShownLimit)),
          "Lower Limit: " + text(std::max(lower.front(), -kShownLimit))};
}

void CInstrFP::DrawTesterBand(HDC hdc, int t, const RECT& band, int width, int fontHeight, const std::string& value,
                              const std::string& reference) {
  GraphMgr::CGraphMgr& graph = *GetGraphMgr();
  const std::string prefix = "FP:TRAC" + std::to_string(t + 1);
  CTraceLimit& limit = GetLimitMgr()->GetTrace(t);
  const bool limitOn = QueryOr<bool>("CALC:" + prefix + ":LIM:STAT", limit.IsEnable());
  const bool failed = QueryOr<bool>("CALC:" + prefix + ":LIM:FAIL", !limit.IsPass());
  STX_ASSERT_MSG(limit.IsEnable() || limit.IsPass(), "limit test failed while the limit is off");
  const std::string* title = graph.GetTraceTitleRef(t);
  const std::string label = QueryOr<std::string>("DISP:" + prefix + ":LAB:DATA", title ? *title : std::string());
  const bool active = std::max(graph.GetActiveTrace(), 0) == t;
  const COLORREF frame = active ? RGB(255, 255, 255) : RGB(128, 128, 128);

  // Title rows: the label, then the verdict and (frequency) the unit.
  const int labelRow = kTitleFontHeight + 4;
  const int verdictRow = limitOn || t == 0 ? kVerdictFontHeight + 4 : 0;
  RECT title0{band.left, band.top, band.right, std::min(band.bottom, band.top + labelRow)};
  RECT title1{band.left, title0.bottom, band.right, std::min(band.bottom, title0.bottom + verdictRow)};
  RECT bottomLine{band.left, std::max(title1.bottom, band.bottom - kFrameLine), band.right, band.bottom};
  RECT info{band.left, title1.bottom, std::min(band.right, band.left + width), bottomLine.top};
  RECT rightLine{std::max(info.right, band.right - kFrameLine), title1.bottom, band.right, bottomLine.top};
  RECT valueArea{info.right, title1.bottom, rightLine.left, bottomLine.top};

  HFONT small = CreateFont(kTitleFontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, GREEK_CHARSET, 0, 0, 0, 0, "Tahoma");
  HFONT verdict = CreateFont(kVerdictFontHeight, 0, 0, 0, FW_BOLD, 0, 0, 0, GREEK_CHARSET, 0, 0, 0, 0, "Tahoma");
  HGDIOBJ old = SelectObject(hdc, small);
  const COLORREF colour = graph.GetTraceColor(t, false);
  FillStrip(hdc, title0, colour);
  SetTextColor(hdc, RGB(255, 255, 255));
  SetBkColor(hdc, colour);
  PutText(hdc, label, title0, DT_CENTER | DT_VCENTER);
  FillStrip(hdc, title1, RGB(192, 192, 192));
  RECT verdictBox = title1;
  if (t == 0) verdictBox.right = (title1.left + title1.right) / 2;
  if (limitOn) {
    const COLORREF back = failed ? RGB(128, 0, 0) : RGB(0, 0, 128);
    FillStrip(hdc, verdictBox, back);
    SelectObject(hdc, verdict);
    SetTextColor(hdc, RGB(255, 255, 255));
    SetBkColor(hdc, back);
    PutText(hdc, failed ? "Fail" : "Pass", verdictBox, DT_CENTER | DT_VCENTER);
  }
  if (t == 0) {
    RECT unitBox{verdictBox.right, title1.top, title1.right, title1.bottom};
    SelectObject(hdc, verdict);
    SetTextColor(hdc, RGB(0, 0, 0));
    SetBkColor(hdc, RGB(192, 192, 192));
    PutText(hdc, TesterTitleUnit(), unitBox, DT_CENTER | DT_VCENTER);
  }

  // The information column: the limits.
  SelectObject(hdc, small);
  FillStrip(hdc, info, RGB(192, 192, 192));
  SetTextColor(hdc, RGB(0, 0, 0));
  SetBkColor(hdc, RGB(192, 192, 192));
  RECT line = info;
  line.left += 3;
  for (const std::string& text : GetTesterLimitTexts(t)) {
    line.bottom = line.top + labelRow;
    PutText(hdc, text, line, DT_LEFT | DT_VCENTER);
    line.top = line.bottom;
  }
  SelectObject(hdc, old);
  DeleteObject(small);
  DeleteObject(verdict);

  // The value, right-aligned, vertically centred for its height.
  FillStrip(hdc, valueArea, RGB(0, 0, 0));
  RECT text = valueArea;
  text.right -= kValueInset;
  SetBkColor(hdc, RGB(0, 0, 0));
  SetTextColor(hdc, graph.GetTraceColor(t, true));
  if (!reference.empty()) {
    const int s = ((text.bottom - text.top) / 2 - fontHeight) / 2;
    RECT ref{text.left, text.top + s, text.right, text.top + s + fontHeight};
    PutText(hdc, reference, ref, DT_RIGHT);
    text.top += s + fontHeight;
  }
  text.top += (text.bottom - text.top - fontHeight) / 2;
  text.bottom = text.top + fontHeight;
  if (limitOn && failed) SetTextColor(hdc, RGB(255, 0, 0));
  PutText(hdc, value, text, DT_RIGHT);

  for (const RECT& r : {bottomLine, rightLine}) FillStrip(hdc, r, frame);
  FillStrip(hdc, RECT{band.left, band.top, band.left + 1, band.bottom}, frame);
  FillStrip(hdc, RECT{band.left, band.top, band.right, band.top + 1}, frame);
}

void CInstrFP::DrawStatusPanel(HDC hdc, const RECT& rect) {
  const int saved = SaveDC(hdc);
  SetBkMode(hdc, OPAQUE);
  double frequency = 0, power = 0, current = 0;
  m_pTester->GetTesterValues(frequency, power, current);
  if (!STX_VERIFY_MSG(m_vRectTester.size() == static_cast<size_t>(kTesterPanels),
                      "tester panel rectangles do not match the panels"))
    return;
  const int d = (rect.bottom - rect.top) / 3;
  m_vRectTester[0] = RECT{rect.left, rect.top, rect.right, rect.top + d};
  m_vRectTester[1] = RECT{rect.left, rect.top + d, rect.right, rect.top + 2 * d};
  m_vRectTester[2] = RECT{rect.left, rect.top + 2 * d, rect.right, rect.bottom};
  const int width = (rect.right - rect.left) * 28 / 100;
  const int fontHeight = std::max((d - 20) * 25 / 100, 1);

  // The three values, each hidden by the display security of its class.
  const int index = FrequencyFormatIndex();
  std::string reference;
  std::string freqText;
  if (index > 1) {
    const double ref = QueryOr<double>("CALC:FP:TRAC1:REF:FREQ", m_pChain->GetFreqRef(0));
    reference = TesterMasked(UiUtil::IsMasked(1), Trim(MathUtil::NumToEng(ref, 0, 2, true))) + "Hz";
    freqText = Trim(MathUtil::NumToEng(frequency, index == 2 ? 0 : -4, 2, true));
  } else {
    freqText = Trim(MathUtil::NumToEng(frequency, 0, 2, true));
  }
  freqText = TesterMasked(UiUtil::IsMasked(1), freqText) + m_pTester->GetUnit(0);
  const std::string powerText =
      TesterMasked(UiUtil::IsMasked(2), MathUtil::NumToPlain(MathUtil::NormRes(power, 1e-4), 0, 2)) +
      " " + m_pTester->GetUnit(1);
  const std::string currentText =
      TesterMasked(UiUtil::IsMasked(2), Trim(MathUtil::NumToEng(current, 6, 2, true))) + m_pTester->GetUnit(2) + " ";

  HFONT font = CreateFont(fontHeight, 0, 0, 0, FW_BOLD, 0, 0, 0, GREEK_CHARSET, 0, 0, 0, 0, "Lucida Console");
  const std::string values[kTesterPanels] = {freqText, powerText, currentText};
  for (int t = 0; t < kTesterPanels; ++t) {
    HGDIOBJ old = SelectObject(hdc, font);
    DrawTesterBand(hdc, t, m_vRectTester[static_cast<size_t>(t)], width, fontHeight, values[t],
                   t == 0 ? reference : std::string());
    SelectObject(hdc, old);
  }
  DeleteObject(font);
  RestoreDC(hdc, saved);
}
