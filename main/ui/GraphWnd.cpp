#include "ui/GraphWnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ScpiMgr/ScpiStream.h"
#include "base/BrellEventHost.h"
#include "base/BrellModes.h"
#include "graphicutil/g_util_win32.h"
#include "graphmgr/GraphMgr.h"
#include "instr/TraceLimit.h"
#include "stx/assert.h"
#include "ui/MeasWnd.h"
#include "ui/TextWnd.h"
#include "ui/UiUtil.h"
#include "ui/WindowUtil.h"

namespace {

constexpr COLORREF kWhiteText = PALETTERGB(255, 255, 255);
constexpr COLORREF kIndicatorBlue = PALETTERGB(64, 64, 128);
constexpr COLORREF kFailRed = PALETTERGB(128, 32, 32);
constexpr int kCentre = StatArea::CStatAreaBase::kAlignCentre;

// The mode's row of an instrument ("PN1" is PN's).
const BrellModes::ModeTraits* ModeOf(CInstrBase& instr) { return BrellModes::FindMode(instr.GetModeName()); }

// Repaints a view of the main window now (the entry and soft-key windows
// show what a drag or a scroll changes).
void RedrawViewNow(const char* view) {
  if (BrellEvent::IEventHost* host = BrellEvent::GetEventHost()) {
    host->InvalidateView(view);
    host->UpdateView(view);
  }
}

int RoundHalfUp(double v) { return static_cast<int>(std::floor(v + 0.5)); }

HFONT MakeFont(const char* face, int height) {
  return CreateFont(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, GREEK_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    DEFAULT_QUALITY, DEFAULT_PITCH, face);
}

}  // namespace

void CLabelArea::AddItems() {
  if (!instr) return;
  const BrellModes::ModeTraits* mode = ModeOf(*instr);
  const std::string name = mode ? mode->screenName : instr->GetModeName();
  if (isActiveInstr)
    AddColorItem(0, name, true, -1, kCentre, PALETTERGB(0, 0, 0), PALETTERGB(255, 255, 0));
  else
    AddItem(0, name, true, -1, kCentre);
  auto w = [this](int n) { return static_cast<int>(n * zoom); };
  const int total = instr->GetProgressTotal();
  const int done = instr->GetProgressDone();
  if (!mode || mode->type != inst_ZZ) {
    std::string sweep = total > 0 ? std::string(1, "|/-\\"[instr->GetProgressSteps() % 4])
                                  : std::string(instr->GetSweepFlag() ? "#" : " ");
    AddItem(1, sweep, true, w(10), kCentre);
  }
  if (total > 0 && done > 0) {
    char percent[32];
    std::snprintf(percent, sizeof percent, "%.1f%%", done * 100.0 / total);
    AddItem(1, percent, true, w(35), kCentre);
  }
  if (instr->GetAveraging()) {
    const bool masked = UiUtil::IsSecured(2);
    const std::string text = UiUtil::FormatFreqSecured(masked, instr->GetAveragingCurrent(), 0, 2) + "/" +
                             UiUtil::FormatFreqSecured(masked, instr->GetAveragingCount(), 0, 2);
    AddColorItem(1, text, true, w(37), kCentre, kWhiteText, kIndicatorBlue);
  }
  CLimitMgr* limits = instr->GetLimitMgr();
  if (STX_VERIFY_MSG(limits, "instrument without its limit manager") && limits->IsAnyEnabled()) {
    const bool pass = limits->IsAllPass();
    AddColorItem(1, pass ? "Pass" : "Fail", true, 25, kCentre, kWhiteText, pass ? kIndicatorBlue : kFailRed);
  }
  switch (instr->GetAfcActivity()) {
    case 2: AddColorItem(1, "AFC", true, -1, kCentre, kWhiteText, kIndicatorBlue); break;
    case 1: AddColorItem(1, "AFC", true, -1, kCentre, PALETTERGB(128, 128, 128), PALETTERGB(64, 64, 64)); break;
    default: break;
  }
  std::vector<std::string> lines;
  instr->GetStimulusAnnotation(lines);
  for (size_t i = 0; i < lines.size(); ++i) AddItem(i == 0 ? 0 : i == 1 ? 1 : 2, lines[i], false, -1, kCentre);
}

void CSubLabelArea::AddItems() {
  if (!instr) return;
  std::vector<std::string> first, second;
  instr->GetMeasAnnotation(first, second);
  for (const std::string& s : first) AddItem(0, s, true, -1, kCentre);
  for (const std::string& s : second) AddItem(1, s, true, -1, kCentre);
}

void CTitleArea::AddItems() { AddItem(0, title, false, -1, kCentre); }

void CGraphScrollBar::Layout(RECT& r) {
  if (!instr) return;
  if (instr->TrCanShiftTime()) {
    rect = RECT{r.left, r.bottom - kHeight, r.right, r.bottom};
    r.bottom -= kHeight;
  } else {
    rect = RECT{0, 0, 0, 0};
  }
}

void CGraphScrollBar::Update() {
  if (!hwnd || !instr) return;
  if (instr->TrCanShiftTime() && instr->TrIsReprocessValid()) {
    MoveWindow(hwnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, FALSE);
    int first = 0, last = 0, pos = 0, page = 0;
    instr->TrGetSweepRange(first, last, pos, page);
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, first, last, static_cast<UINT>(page), pos, 0};
    SetScrollInfo(hwnd, SB_CTL, &si, TRUE);
  } else {
    MoveWindow(hwnd, 0, 0, 0, 0, FALSE);
  }
  InvalidateRect(hwnd, nullptr, TRUE);
}

void CGraphScrollBar::OnScroll(int code, int pos) {
  if (!hwnd || !instr || !instr->TrCanShiftTime() || !instr->TrIsReprocessValid()) return;
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(hwnd, SB_CTL, &si);
  const int page = static_cast<int>(si.nPage);
  switch (code) {
    // TrShiftTime(n, true) moves from the shown start, (n, false) from the record's.
    case SB_LINELEFT: instr->TrShiftTime(-(page / 8), true); break;
    case SB_LINERIGHT: instr->TrShiftTime(page / 8, true); break;
    case SB_PAGELEFT: instr->TrShiftTime(-page, true); break;
    case SB_PAGERIGHT: instr->TrShiftTime(page, true); break;
    case SB_THUMBTRACK: instr->TrShiftTime(pos, false); break;
    case SB_LEFT: instr->TrShiftTime(si.nMin, false); break;
    case SB_RIGHT: instr->TrShiftTime(si.nMax, false); break;
    default: break;
  }
}

CGraphWnd::CGraphWnd(int index, MeasWnd* owner)
    : index_(index), owner_(owner), frameLine_(std::make_unique<TextWnd::CFrameLine>()) {
  RecreateFonts();
}

CGraphWnd::~CGraphWnd() {
  BrellUi::DestroyChildWindow(hwnd_);
  if (instr_) instr_->SetGraphWnd(nullptr);
  for (HGDIOBJ obj : {static_cast<HGDIOBJ>(font_), static_cast<HGDIOBJ>(tableFont_),
                      static_cast<HGDIOBJ>(persistBitmap_), static_cast<HGDIOBJ>(scrollBrush_)})
    if (obj) DeleteObject(obj);
}

HWND CGraphWnd::Create(HWND parent) {
  hwnd_ = BrellUi::CreateChildWindow(kClassName, &Proc, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                     parent, this);
  if (!hwnd_) return nullptr;
  tableScrollBar_ = CreateWindowEx(0, "SCROLLBAR", "", WS_CHILD | WS_VISIBLE | SBS_VERT, 0, 0, 0, 0, hwnd_, nullptr,
                                   nullptr, nullptr);
  scrollBar_.hwnd = CreateWindowEx(0, "SCROLLBAR", "", WS_CHILD | WS_VISIBLE | SBS_HORZ, 0, 0, 0, 0, hwnd_,
                                   nullptr, nullptr, nullptr);
  scrollBrush_ = CreateSolidBrush(RGB(0, 0, 255));
  return hwnd_;
}

void CGraphWnd::SetInstrument(CInstrBase* instr) {
  if (!STX_VERIFY_MSG(instr, "graph window given no instrument")) return;
  instr_ = instr;
  instr->SetGraphWnd(this);
  labelArea_.instr = instr;
  subLabelArea_.instr = instr;
  scrollBar_.instr = instr;
  if (hwnd_) SetWindowText(hwnd_, instr->GetInstrName().c_str());
}

GraphMgr::CGraphMgr* CGraphWnd::GetGraphMgr() const { return instr_ ? instr_->GetGraphMgr() : nullptr; }

std::string CGraphWnd::GetInstrName() const { return instr_ ? instr_->GetInstrName() : std::string(); }

void CGraphWnd::SetActive(bool active) {
  if (active == active_) return;
  const std::string link = "instr:" + GetInstrName() + ":link";
  if (active && GetGraphMgr() && FindScpiNodeByPath(link)) {
    // The trace the SCPI tree links this instrument's bare TRACe to.
    long linked = 1;
    Scpi(link).Query() >> linked;
    GetGraphMgr()->SetActiveTrace(static_cast<int>(linked) - 1);
  }
  active_ = active;
  if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

void CGraphWnd::Activate() {
  if (!active_ && owner_) owner_->ActivateByName(GetInstrName());
}

void CGraphWnd::Refresh() {
  if (displayEnabled_ && hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

void CGraphWnd::UpdateScrollBar() {
  if (displayEnabled_) scrollBar_.Update();
}

void CGraphWnd::SetTableState(bool shown) {
  tableShown_ = shown;
  if (GetGraphMgr()) GetGraphMgr()->SetUseAltTitle(!shown);
}

bool CGraphWnd::IsTableShown() const { return tableShown_ && instr_ && !instr_->IsTesterMode(); }

void CGraphWnd::RecreateFonts() {
  if (font_) DeleteObject(font_);
  if (tableFont_) DeleteObject(tableFont_);
  font_ = MakeFont("Tahoma", RoundHalfUp(11 * zoom_));
  tableFont_ = MakeFont("Lucida Console", RoundHalfUp(10 * zoom_));
}

void CGraphWnd::SetZoom(double z) {
  zoom_ = z;
  RecreateFonts();
  const int height = RoundHalfUp(11 * z);
  labelArea_.SetFontHeight(height, false);
  subLabelArea_.SetFontHeight(height, false);
  titleArea_.SetFontHeight(height, false);
  labelArea_.zoom = z;
}

void CGraphWnd::InvalidateTable() {
  if (!hwnd_) return;
  const RECT& r = textView_.GetRect();
  InvalidateRect(hwnd_, &r, FALSE);
  if (tableScrollBar_) InvalidateRect(tableScrollBar_, nullptr, TRUE);
}

RECT CGraphWnd::GraphRect(const RECT& client) const {
  RECT g = client;
  const int p = IsTableShown() ? kTablePercent : 0;
  g.bottom -= p * (client.bottom - client.top) / 100;
  return g;
}

// The strips round the graph in their order; with paint, each is painted
// as it is placed.
void CGraphWnd::LayoutAreas(HDC dc, RECT& r, bool paint) {
  const int offset = active_ ? 3 : -5;
  BrellInstr::IMeasurement* meas = owner_ ? owner_->GetMeas() : nullptr;
  labelArea_.isActiveInstr = meas && meas->ActiveInstrument() == instr_;
  titleArea_.title = instr_ ? instr_->GetGraphTitle() : std::string();
  const int titleRows = instr_ && instr_->IsTitleDisplay() ? 1 : 0;
  if (paint) {
    labelArea_.LayoutRowsAndPaint(dc, r, false, offset, 1, false, false);
    titleArea_.LayoutRowsAndPaint(dc, r, true, offset, titleRows, false, false);
    frameLine_->LayoutColumnAndPaint(dc, r, true, offset, 0, true, true);
    frameLine_->LayoutColumnAndPaint(dc, r, false, offset, 0, true, true);
    subLabelArea_.LayoutRowsAndPaint(dc, r, false, -5, 1, false, false);
  } else {
    labelArea_.LayoutRows(dc, r, false, 1);
    titleArea_.LayoutRows(dc, r, true, titleRows);
    frameLine_->LayoutColumn(dc, r, true, 0);
    frameLine_->LayoutColumn(dc, r, false, 0);
    subLabelArea_.LayoutRows(dc, r, false, 1);
  }
  scrollBar_.Layout(r);
}

void CGraphWnd::RebuildTable() {
  GraphMgr::CGraphMgr* graph = GetGraphMgr();
  textView_.Clear();
  for (int i = 0; i < graph->GetDispCount(); ++i) {
    if (!graph->IsTraceShown(i)) continue;
    const std::string* title = graph->GetTraceTitleRef(i);
    const std::string prefix = title && !title->empty() ? "[" + *title + "] " : std::string();
    const std::string body = graph->GetAnnotationText(i);
    if (body.empty()) continue;
    std::string text;
    size_t start = 0;
    while (start < body.size()) {
      const size_t end = body.find('\n', start);
      text += prefix + body.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    textView_.AppendText(graph->GetTraceColor(i, graph->IsDataTraceActive(i)), text);
    textView_.AppendText(0, "\n");
  }
}

void CGraphWnd::PaintTo(HDC dc, const RECT& client, bool focused) {
  GraphMgr::CGraphMgr* graph = GetGraphMgr();
  if (!graph) return;
  instr_->DrawScale();
  const int saved = SaveDC(dc);
  SelectObject(dc, font_);
  HDC persist = CreateCompatibleDC(dc);
  if (!persistBitmap_) persistBitmap_ = CreateCompatibleBitmap(dc, client.right, client.bottom);
  HGDIOBJ oldPersist = SelectObject(persist, persistBitmap_);
  SelectObject(persist, font_);
  const RECT g = GraphRect(client);
  RECT rest = g;
  LayoutAreas(dc, rest, false);
  graph->SetRect(rest);
  if (instr_->IsTesterMode())
    instr_->DrawStatusPanel(dc, rest);
  else
    graph->Draw(dc, persist, tableFont_);
  instr_->DrawTraces(dc, rest);
  rest = g;
  LayoutAreas(dc, rest, true);
  scrollBar_.Update();
  RECT table{client.left, g.bottom, client.right, client.bottom};
  if (IsTableShown()) {
    const int offset = focused ? 3 : -5;
    TextWnd::PaintFrame(*frameLine_, dc, table, offset);
    RebuildTable();
  }
  const RECT inner = GraphicUtil::DrawFrameRect(dc, table, graph->GetBkColor(), graph->GetBkColor());
  GraphicUtil::FillSolidRect(dc, inner, graph->GetBkColor());
  textView_.SetRect(inner);
  SelectObject(dc, tableFont_);
  textView_.UpdateScroll(dc, IsTableShown() ? tableScrollBar_ : nullptr);
  // Without the table its bar goes too.
  if (!IsTableShown() && tableScrollBar_) MoveWindow(tableScrollBar_, 0, 0, 0, 0, FALSE);
  if (tableScrollBar_) InvalidateRect(tableScrollBar_, nullptr, TRUE);
  SelectObject(persist, oldPersist);
  DeleteDC(persist);
  RestoreDC(dc, saved);
}

void CGraphWnd::OnPaint() {
  BrellUi::PaintBuffered(hwnd_, [this](HDC dc, const RECT& client) { PaintTo(dc, client, GetFocus() == hwnd_); });
}

LRESULT CGraphWnd::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  GraphMgr::CGraphMgr* graph = GetGraphMgr();
  const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  const bool tester = instr_ && instr_->IsTesterMode();
  const UINT flags = static_cast<UINT>(wParam);
  switch (msg) {
    case WM_SIZE:
      if (persistBitmap_) DeleteObject(persistBitmap_);
      persistBitmap_ = nullptr;
      if (graph) graph->InvalidateView(-1);
      InvalidateRect(hwnd_, nullptr, TRUE);
      return 0;
    case WM_SETFOCUS:
      Activate();
      InvalidateRect(hwnd_, nullptr, FALSE);
      return 0;
    case WM_KILLFOCUS:
      InvalidateRect(hwnd_, nullptr, FALSE);
      return 0;
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_CLOSE:
    case WM_COMMAND:
      return 0;
    case WM_CTLCOLORSCROLLBAR:
      // The scroll bars take the active trace's data colour.
      if (!graph) return 0;
      if (scrollBrush_) DeleteObject(scrollBrush_);
      scrollBrush_ = CreateSolidBrush(graph->GetTraceColor(std::max(graph->GetActiveTrace(), 0), true));
      return reinterpret_cast<LRESULT>(scrollBrush_);
    case WM_KEYDOWN:
    case WM_VSCROLL:
      if (BrellUi::OnTextPaneMessage(hwnd_, textView_, msg, wParam, [this] { InvalidateTable(); })) return 0;
      return DefWindowProc(hwnd_, msg, wParam, lParam);
    case WM_HSCROLL:
      ::SetFocus(hwnd_);
      scrollBar_.OnScroll(LOWORD(wParam), static_cast<int16_t>(HIWORD(wParam)));
      RedrawViewNow("num_entry");
      RedrawViewNow("soft_key");
      InvalidateRect(hwnd_, nullptr, TRUE);
      UpdateWindow(hwnd_);
      return 0;
    case WM_MOUSEMOVE:
      if (graph && !tester) {
        graph->OnMouseMove(flags, pt, hwnd_);
        if (flags & MK_LBUTTON) {
          UiUtil::RefreshEntry(true);
          RedrawViewNow("num_entry");
          RedrawViewNow("soft_key");
          InvalidateRect(hwnd_, nullptr, FALSE);
          UpdateWindow(hwnd_);
        }
      }
      return 0;
    case WM_LBUTTONDOWN: {
      if (!graph) return 0;
      Activate();
      if (tester)
        instr_->OnGraphEvent(pt.x, pt.y, static_cast<int>(flags));
      else
        graph->OnLButtonDown(flags, pt, hwnd_);
      if (!tester) {
        UiUtil::RefreshEntry(true);
        RedrawViewNow("num_entry");
      }
      RECT client;
      GetClientRect(hwnd_, &client);
      const RECT g = GraphRect(client);
      if (pt.y >= g.bottom) ::SetFocus(hwnd_);
      return 0;
    }
    case WM_LBUTTONUP:
      if (graph && !tester) graph->OnLButtonUp(flags, pt, hwnd_);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (!graph) return 0;
      if ((tester || !graph->OnLButtonDblClk(flags, pt, hwnd_)) && owner_) owner_->ToggleMaximize();
      return 0;
    default:
      return DefWindowProc(hwnd_, msg, wParam, lParam);
  }
}

LRESULT CGraphWnd::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = BrellUi::WindowObject<CGraphWnd>(hwnd);
  return self ? self->OnMessage(msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
}
