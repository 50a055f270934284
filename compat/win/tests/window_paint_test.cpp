#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "win/win.h"

namespace {

struct Seen {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Seen>* g_seen = nullptr;

// Records what arrives (but the creation messages and the announcement
// of every move); paints by validating, as DefWindowProc does.
LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (g_seen && msg != WM_NCCREATE && msg != WM_CREATE && msg != WM_WINDOWPOSCHANGING) g_seen->push_back({msg, w, l});
  return DefWindowProc(hwnd, msg, w, l);
}

class WindowGeometry : public testing::Test {
 protected:
  void SetUp() override {
    WNDCLASS wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "PaintTestWindow";
    RegisterClass(&wc);
    g_seen = &seen_;
  }
  void TearDown() override {
    for (HWND w : made_) DestroyWindow(w);
    g_seen = nullptr;
  }
  HWND Make(DWORD style, int x, int y, int w, int h, HWND parent = nullptr) {
    HWND hwnd = CreateWindowEx(0, "PaintTestWindow", "", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
    if (!parent) made_.push_back(hwnd);
    return hwnd;
  }
  // Takes every message the loop has now, paints included.
  std::vector<UINT> Pump() {
    std::vector<UINT> got;
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      got.push_back(msg.message);
      DispatchMessage(&msg);
    }
    return got;
  }
  std::vector<Seen> seen_;
  std::vector<HWND> made_;
};

TEST(Rectangles, HelpersFollowTheExclusiveEdges) {
  RECT a{0, 0, 10, 10};
  RECT b{5, 5, 20, 8};
  RECT out;
  EXPECT_TRUE(IntersectRect(&out, &a, &b));
  const RECT overlap{5, 5, 10, 8};
  EXPECT_TRUE(EqualRect(&out, &overlap));
  RECT far{10, 0, 12, 10};
  EXPECT_FALSE(IntersectRect(&out, &a, &far));  // touching edges do not overlap
  EXPECT_TRUE(IsRectEmpty(&out));
  RECT empty{};
  EXPECT_TRUE(UnionRect(&out, &empty, &b));
  EXPECT_TRUE(EqualRect(&out, &b));
  EXPECT_TRUE(UnionRect(&out, &a, &b));
  EXPECT_EQ(out.right, 20);
  EXPECT_TRUE(PtInRect(&a, POINT{9, 9}));
  EXPECT_FALSE(PtInRect(&a, POINT{10, 9}));
  RECT inverted{5, 5, 4, 9};
  EXPECT_TRUE(IsRectEmpty(&inverted));
}

TEST_F(WindowGeometry, ChildRectanglesAreRelativeToTheParent) {
  HWND top = Make(WS_POPUP, 100, 50, 300, 200);
  HWND child = Make(WS_CHILD, 10, 20, 50, 40, top);
  HWND grandChild = Make(WS_CHILD, 5, 5, 10, 10, child);
  RECT rc;
  ASSERT_TRUE(GetWindowRect(grandChild, &rc));
  EXPECT_EQ(rc.left, 115);
  EXPECT_EQ(rc.top, 75);
  EXPECT_EQ(rc.right, 125);
  ASSERT_TRUE(GetClientRect(child, &rc));
  EXPECT_EQ(rc.left, 0);
  EXPECT_EQ(rc.right, 50);
  EXPECT_EQ(rc.bottom, 40);
  EXPECT_EQ(GetAncestor(grandChild, GA_ROOT), top);
  EXPECT_EQ(GetAncestor(grandChild, GA_PARENT), child);
}

// The top of the order: the visible top-level window made last (hidden
// ones and children do not count), and a window's child made last.
TEST_F(WindowGeometry, TheTopWindowIsTheVisibleOneMadeLast) {
  HWND first = Make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  HWND second = Make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  Make(WS_POPUP, 0, 0, 100, 100);
  HWND olderChild = Make(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, first);
  HWND newerChild = Make(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, first);
  EXPECT_EQ(GetTopWindow(nullptr), second);
  EXPECT_EQ(GetTopWindow(first), newerChild);
  EXPECT_EQ(GetTopWindow(olderChild), nullptr);
  DestroyWindow(second);
  EXPECT_EQ(GetTopWindow(nullptr), first);
}

TEST_F(WindowGeometry, MoveWindowSendsMoveAndSizeOnlyForWhatChanged) {
  HWND w = Make(WS_POPUP, 0, 0, 100, 50);
  seen_.clear();
  MoveWindow(w, 0, 0, 120, 60, FALSE);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].msg, WM_SIZE);
  EXPECT_EQ(LOWORD(static_cast<uintptr_t>(seen_[0].lParam)), 120);
  EXPECT_EQ(HIWORD(static_cast<uintptr_t>(seen_[0].lParam)), 60);
  seen_.clear();
  MoveWindow(w, 7, 8, 120, 60, FALSE);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].msg, WM_MOVE);
}

TEST_F(WindowGeometry, VisibilityNeedsEveryAncestor) {
  HWND top = Make(WS_POPUP, 0, 0, 100, 100);
  HWND child = Make(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
  EXPECT_FALSE(IsWindowVisible(child));
  seen_.clear();
  EXPECT_FALSE(ShowWindow(top, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(child));
  ASSERT_FALSE(seen_.empty());
  EXPECT_EQ(seen_[0].msg, WM_SHOWWINDOW);
  EXPECT_EQ(seen_[0].wParam, static_cast<WPARAM>(TRUE));
  EXPECT_TRUE(ShowWindow(top, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(child));
}

TEST_F(WindowGeometry, InvalidationsUniteUntilThePaintValidates) {
  HWND w = Make(WS_POPUP, 0, 0, 100, 100);
  ShowWindow(w, SW_SHOW);
  Pump();  // the first paint after showing
  RECT a{10, 10, 20, 20};
  RECT b{50, 5, 60, 15};
  InvalidateRect(w, &a, FALSE);
  InvalidateRect(w, &b, FALSE);
  RECT rc;
  ASSERT_TRUE(GetUpdateRect(w, &rc, FALSE));
  EXPECT_EQ(rc.left, 10);
  EXPECT_EQ(rc.top, 5);
  EXPECT_EQ(rc.right, 60);
  EXPECT_EQ(rc.bottom, 20);
  // One WM_PAINT however often it was invalidated; DefWindowProc validated it.
  EXPECT_EQ(Pump(), std::vector<UINT>{WM_PAINT});
  EXPECT_FALSE(GetUpdateRect(w, &rc, FALSE));
  EXPECT_TRUE(Pump().empty());
}

TEST_F(WindowGeometry, PaintComesAfterPostedMessagesAndOnlyForVisibleWindows) {
  HWND w = Make(WS_POPUP, 0, 0, 30, 30);
  InvalidateRect(w, nullptr, TRUE);
  EXPECT_TRUE(Pump().empty());  // hidden: the update waits
  ShowWindow(w, SW_SHOW);
  PostMessage(w, WM_USER + 5, 0, 0);
  EXPECT_EQ(Pump(), (std::vector<UINT>{WM_USER + 5, WM_PAINT}));
}

TEST_F(WindowGeometry, ValidateRectKeepsAnUpdateItDoesNotCover) {
  HWND w = Make(WS_POPUP | WS_VISIBLE, 0, 0, 40, 40);
  RECT part{0, 0, 10, 10};
  ValidateRect(w, &part);
  RECT rc;
  EXPECT_TRUE(GetUpdateRect(w, &rc, FALSE));
  RECT all{0, 0, 40, 40};
  ValidateRect(w, &all);
  EXPECT_FALSE(GetUpdateRect(w, &rc, FALSE));
}

TEST_F(WindowGeometry, UpdateWindowPaintsAtOnce) {
  HWND w = Make(WS_POPUP | WS_VISIBLE, 0, 0, 40, 40);
  seen_.clear();
  UpdateWindow(w);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].msg, WM_PAINT);
  seen_.clear();
  UpdateWindow(w);  // nothing left to paint
  EXPECT_TRUE(seen_.empty());
}

// RedrawWindow paints at once what is invalid (or what it invalidates) in
// the window and, with RDW_ALLCHILDREN, its descendants, parents first.
TEST_F(WindowGeometry, RedrawWindowPaintsTheInvalidDescendantsAtOnce) {
  static std::vector<HWND> painted;
  WNDCLASS wc{};
  wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == WM_PAINT) painted.push_back(hwnd);
    return DefWindowProc(hwnd, msg, w, l);
  };
  wc.lpszClassName = "RedrawTestWindow";
  RegisterClass(&wc);
  auto make = [this](HWND parent) {
    HWND hwnd = CreateWindowEx(0, "RedrawTestWindow", "", (parent ? WS_CHILD : WS_POPUP) | WS_VISIBLE, 0, 0, 40, 40,
                               parent, nullptr, nullptr, nullptr);
    if (!parent) made_.push_back(hwnd);
    return hwnd;
  };
  HWND root = make(nullptr);
  HWND child = make(root);
  HWND grandchild = make(child);
  HWND sibling = make(root);
  Pump();
  struct Case {
    UINT flags;
    std::vector<HWND> invalid;
    std::vector<HWND> expected;
  };
  const Case cases[] = {
      {RDW_UPDATENOW | RDW_ALLCHILDREN, {grandchild, root}, {root, grandchild}},
      {RDW_UPDATENOW, {grandchild, root}, {root}},
      {RDW_UPDATENOW | RDW_ALLCHILDREN, {}, {}},
      {RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN, {}, {root, child, grandchild, sibling}},
      {RDW_INVALIDATE | RDW_ALLCHILDREN, {}, {}},
  };
  for (const Case& c : cases) {
    for (HWND w : c.invalid) InvalidateRect(w, nullptr, FALSE);
    painted.clear();
    EXPECT_TRUE(RedrawWindow(root, nullptr, nullptr, c.flags));
    EXPECT_EQ(painted, c.expected) << c.flags;
    Pump();
  }
  EXPECT_FALSE(RedrawWindow(root, nullptr, reinterpret_cast<HRGN__*>(root), RDW_UPDATENOW));
  EXPECT_FALSE(RedrawWindow(nullptr, nullptr, nullptr, RDW_UPDATENOW));
}

// The loop looks for a window to paint only among the invalid ones: a
// window stops counting as invalid however its update goes (a paint, a
// validation, a size without area, its end), and another thread's invalid
// window is not this loop's to paint.
TEST_F(WindowGeometry, OnlyWindowsStillInvalidArePainted) {
  struct Case {
    const char* name;
    void (*after)(HWND);
    bool painted;
  };
  const Case cases[] = {
      {"invalidated", [](HWND) {}, true},
      {"validated", [](HWND w) { ValidateRect(w, nullptr); }, false},
      {"shrunk to nothing", [](HWND w) { MoveWindow(w, 0, 0, 0, 0, FALSE); }, false},
      {"destroyed", [](HWND w) { DestroyWindow(w); }, false},
      {"painted", [](HWND w) { UpdateWindow(w); }, false},
  };
  for (const Case& c : cases) {
    HWND w = CreateWindowEx(0, "PaintTestWindow", "", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40, nullptr, nullptr, nullptr,
                            nullptr);
    Pump();
    InvalidateRect(w, nullptr, FALSE);
    c.after(w);
    const std::vector<UINT> got = Pump();
    EXPECT_EQ(std::count(got.begin(), got.end(), WM_PAINT), c.painted ? 1 : 0) << c.name;
    RECT rc;
    EXPECT_FALSE(GetUpdateRect(w, &rc, FALSE)) << c.name;
    if (IsWindow(w)) DestroyWindow(w);
  }
  std::atomic<HWND> other{nullptr};
  std::atomic<bool> done{false};
  std::thread owner([&] {
    other = CreateWindowEx(0, "PaintTestWindow", "", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40, nullptr, nullptr, nullptr,
                           nullptr);
    while (!done) std::this_thread::yield();
    DestroyWindow(other);
  });
  while (!other) std::this_thread::yield();
  InvalidateRect(other, nullptr, FALSE);
  EXPECT_TRUE(Pump().empty());
  RECT rc;
  EXPECT_TRUE(GetUpdateRect(other, &rc, FALSE));  // still waiting for its own loop
  done = true;
  owner.join();
}

TEST_F(WindowGeometry, InvalidateFromAnotherThreadWakesTheLoop) {
  HWND w = Make(WS_POPUP | WS_VISIBLE, 0, 0, 40, 40);
  Pump();
  std::atomic<bool> started{false};
  std::thread other([&] {
    while (!started) std::this_thread::yield();
    InvalidateRect(w, nullptr, FALSE);
  });
  started = true;
  MSG msg;
  ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));  // would block forever without the wake
  EXPECT_EQ(msg.message, WM_PAINT);
  DispatchMessage(&msg);
  other.join();
}

TEST_F(WindowGeometry, ScrollInfoIsHeldWithinItsRange) {
  HWND top = Make(WS_POPUP, 0, 0, 100, 100);
  HWND bar = CreateWindowEx(0, "SCROLLBAR", "", WS_CHILD, 85, 0, 15, 100, top, nullptr, nullptr, nullptr);
  ASSERT_NE(bar, nullptr);
  struct Case {
    int min, max;
    UINT page;
    int pos;
    UINT wantPage;
    int wantPos;
  };
  const Case cases[] = {
      {0, 24, 10, 3, 10, 3},    // inside
      {0, 24, 10, 20, 10, 15},  // beyond the last page
      {0, 2, 10, 5, 3, 0},      // page larger than the range
      {0, 24, 10, -4, 10, 0},   // below the range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    SCROLLINFO si{sizeof si, SIF_ALL, c.min, c.max, c.page, c.pos, c.pos};
    EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &si, FALSE), c.wantPos);
    SCROLLINFO got{sizeof got, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(bar, SB_CTL, &got));
    EXPECT_EQ(got.nPage, c.wantPage);
    EXPECT_EQ(got.nPos, c.wantPos);
    EXPECT_EQ(got.nMax, c.max);
  }
}

}  // namespace
