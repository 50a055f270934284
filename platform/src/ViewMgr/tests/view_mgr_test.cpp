/*
 * Checks the view manager against recorded windows and, in the last test, against real ones.
 * RecordingHandler writes what the manager does into a Screen, so most expectations are plain
 * comparisons of rectangles, visibility and the name of the focused window. The StartupTree tests
 * share one tree, and their numbers follow from the order of its rows, since each shown strip is
 * cut from what the earlier ones left. The placement test builds a small manager of its own for
 * each case.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ViewMgr/ViewMgr.h"
#include "testing/asserts.h"
#include "win/win.h"
#include "win32/ViewMgrWin32.h"

namespace {

using ViewMgr::CViewContext;
using ViewMgr::CViewMgr;
using ViewMgr::IViewHandler;
using ViewMgr::IViewItem;

// What the manager did to one view's window.
struct WindowState {
  // Starts at -1 so that a window that was never moved cannot pass for one moved to an empty
  // rectangle at the origin.
  RECT rect{-1, -1, -1, -1};
  bool visible = false;
  bool acceptsFocus = true;
  int moves = 0;
};

// The windows of one test: handlers record into them; one of them may hold the focus.
struct Screen {
  std::map<std::string, WindowState> windows;
  // The name of the focused window; empty while no handler has taken the focus.
  std::string focus;
};

class RecordingHandler : public IViewHandler {
 public:
  RecordingHandler(Screen& screen, std::string name) : screen_(screen), name_(std::move(name)) {}
  void Show() override { State().visible = true; }
  void Hide() override { State().visible = false; }
  void Move(int l, int t, int r, int b) override {
    State().rect = RECT{l, t, r, b};
    ++State().moves;
  }
  void Invalidate() override {}
  void Update() override {}
  void SetFocus() override {
    if (State().acceptsFocus) screen_.focus = name_;
  }
  // at() throws for an unknown name, so the entry has to exist before the manager first asks. That
  // is why Handler and the placement test touch windows[name] ahead of time.
  bool IsVisible() const override { return screen_.windows.at(name_).visible; }
  bool HasFocus() const override { return screen_.focus == name_; }

 private:
  WindowState& State() { return screen_.windows[name_]; }
  Screen& screen_;
  std::string name_;
};

// The main window's tree as the registry builds it.
class StartupTree : public ::testing::Test {
 protected:
  StartupTree() : mgr("root") {
    struct Row {
      const char* name;
      const char* parent;
      bool exclusive;
      int side;
      int size;
      bool window;
    };
    // The order matters twice: a parent must stand before its children, because it is looked up by
    // name, and earlier rows take their strips first. Side -1 means no context, which with no
    // window makes entry a mere group.
    const Row rows[] = {
        {"front_key", "root", false, 4, 350, true}, {"title", "root", false, 1, 20, true},
        {"status", "root", false, 3, 20, true},     {"soft_key", "root", false, 2, 120, true},
        {"entry", "root", true, -1, 0, false},      {"echo", "root", false, 3, 120, true},
        {"num_entry", "entry", false, 1, 22, true}, {"str_entry", "entry", false, 1, 80, true},
    };
    // Without a context the root takes the whole client area, and its window gets what the strips
    // leave over.
    mgr.GetViewItem("root")->SetView(nullptr, Handler("root"));
    for (const Row& row : rows) {
      auto context = row.side >= 0 ? std::make_unique<CViewContext>(row.side, row.size, true) : nullptr;
      EXPECT_NE(mgr.GetViewItem(row.parent)->AddChild(row.name, row.exclusive, std::move(context),
                                                      row.window ? Handler(row.name) : nullptr),
                nullptr);
    }
    mgr.AddFocusView("soft_key");
    // This view has no window of its own, so the focus passes to its active child and the tests
    // see the name num_entry.
    mgr.AddFocusView("entry");
  }
  std::unique_ptr<IViewHandler> Handler(const std::string& name) {
    screen.windows[name];
    return std::make_unique<RecordingHandler>(screen, name);
  }
  void Show(const char* name, bool focus = false) { mgr.GetViewItem(name)->Show(focus); }
  const WindowState& At(const std::string& name) const { return screen.windows.at(name); }

  // Must stay above mgr: members are destroyed in reverse order, and the handlers owned by mgr
  // refer to this screen.
  Screen screen;
  CViewMgr mgr;
};

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

TEST_F(StartupTree, EveryViewTakesItsStripAtZoomOneAndTwo) {
  struct Case {
    double zoom;
    std::map<std::string, RECT> rects;
  };
  // At zoom one front_key leaves a width of 1024 - 350 = 674, title and status leave the heights
  // 20 to 748, and soft_key leaves a width of 674 - 120 = 554. Then num_entry takes 20 to 42, echo
  // takes 628 to 748, and the root keeps 42 to 628.
  const Case cases[] = {
      {1.0,
       {{"front_key", {674, 0, 1024, 768}},
        {"title", {0, 0, 674, 20}},
        {"status", {0, 748, 674, 768}},
        {"soft_key", {554, 20, 674, 748}},
        {"num_entry", {0, 20, 554, 42}},
        {"echo", {0, 628, 554, 748}},
        {"root", {0, 42, 554, 628}}}},
      // The soft keys double to 240 pixels, the front panel stays at 350.
      {2.0,
       {{"front_key", {674, 0, 1024, 768}},
        {"title", {0, 0, 674, 40}},
        {"status", {0, 728, 674, 768}},
        {"soft_key", {434, 40, 674, 728}},
        {"num_entry", {0, 40, 434, 84}},
        {"echo", {0, 488, 434, 728}},
        {"root", {0, 84, 434, 488}}}},
  };
  for (const char* name : {"front_key", "title", "status", "soft_key", "num_entry", "echo"}) Show(name);
  for (const Case& c : cases) {
    // The zoom has to be set first, since only the Resize after it lays the views out.
    mgr.SetZoom(c.zoom);
    mgr.Resize(1024, 768);
    for (const auto& [name, rect] : c.rects) {
      EXPECT_TRUE(Same(At(name).rect, rect)) << c.zoom << " " << name << ": " << Text(At(name).rect);
      EXPECT_TRUE(At(name).visible) << name;
    }
    // It was never shown, and its exclusive parent has num_entry as the active child.
    EXPECT_FALSE(At("str_entry").visible);
  }
}

TEST_F(StartupTree, ANeverShownViewGetsNoRectangleAndStaysHidden) {
  // This view is not in the focus order; it gets the focus because Show asks the view itself.
  Show("status", true);
  mgr.Resize(800, 600);
  mgr.Resize(800, 600);
  // Layout returns at once for a view without the flag, so even two resizes do not reach the
  // handler's Move.
  EXPECT_EQ(At("echo").moves, 0);
  EXPECT_FALSE(At("echo").visible);
  EXPECT_TRUE(At("status").visible);
  // Showing the status view showed its ancestor, the root, which takes the rest.
  EXPECT_TRUE(At("root").visible);
  EXPECT_TRUE(Same(At("root").rect, RECT{0, 0, 800, 580}));
  EXPECT_EQ(screen.focus, "status");
}

TEST_F(StartupTree, ShowingTheStringEntryHidesTheNumericEntry) {
  // With nothing shown yet, Resize only stores the client area; the layouts come from the Show
  // calls below.
  mgr.SetZoom(1.5);
  mgr.Resize(1024, 768);
  Show("num_entry");
  EXPECT_TRUE(At("num_entry").visible);
  // 22 pixels at zoom 1.5 make 33. The width is the full 1024 because no side view is shown.
  EXPECT_TRUE(Same(At("num_entry").rect, RECT{0, 0, 1024, 33}));
  Show("str_entry");
  EXPECT_FALSE(At("num_entry").visible);
  EXPECT_FALSE(mgr.GetViewItem("num_entry")->IsShown());
  EXPECT_TRUE(At("str_entry").visible);
  // 80 * 1.5 = 120, starting again at the top because the numeric entry no longer takes a strip.
  EXPECT_TRUE(Same(At("str_entry").rect, RECT{0, 0, 1024, 120}));
  EXPECT_TRUE(Same(At("root").rect, RECT{0, 120, 1024, 768}));
}

TEST_F(StartupTree, HidingTheShownEntryHidesTheEntryView) {
  mgr.Resize(640, 480);
  Show("num_entry");
  // As the active child of an exclusive view, it passes the hiding on to entry, whose flag is
  // cleared in its place.
  mgr.GetViewItem("num_entry")->Hide();
  EXPECT_FALSE(mgr.GetViewItem("entry")->IsShown());
  EXPECT_TRUE(mgr.GetViewItem("num_entry")->IsShown());  // keeps its own flag
  EXPECT_FALSE(At("num_entry").visible);
  EXPECT_TRUE(Same(At("root").rect, RECT{0, 0, 640, 480}));
  // The other entry later: the first does not come back with it.
  Show("str_entry");
  // Showing the other entry clears the flag that num_entry had kept, before the layout runs.
  EXPECT_FALSE(At("num_entry").visible);
  EXPECT_FALSE(mgr.GetViewItem("num_entry")->IsShown());
  EXPECT_TRUE(At("str_entry").visible);
}

TEST_F(StartupTree, FocusMovesThroughTheFocusOrder) {
  mgr.Resize(640, 480);
  // Nothing focused: the first visible view of the order.
  Show("soft_key");
  EXPECT_TRUE(mgr.MoveFocus(true, false));
  EXPECT_EQ(screen.focus, "soft_key");
  // Only the soft keys are visible: no other view to go to, with or without wrap.
  EXPECT_FALSE(mgr.MoveFocus(true, false));
  EXPECT_FALSE(mgr.MoveFocus(true, true));
  Show("num_entry");
  EXPECT_TRUE(mgr.MoveFocus(true, false));
  EXPECT_EQ(screen.focus, "num_entry");
  // The focus sits in a child of entry, which HasFocus finds by asking the children.
  EXPECT_TRUE(mgr.HasFocus());
  // From the last view: false without wrap, the first one with it.
  EXPECT_FALSE(mgr.MoveFocus(true, false));
  EXPECT_EQ(screen.focus, "num_entry");
  EXPECT_TRUE(mgr.MoveFocus(true, true));
  EXPECT_EQ(screen.focus, "soft_key");
  // A step back from index 0 wraps to the last index, which is 1 here.
  EXPECT_TRUE(mgr.MoveFocus(false, true));
  EXPECT_EQ(screen.focus, "num_entry");
  // Hiding the focused entry gives the focus to the first visible view.
  mgr.GetViewItem("num_entry")->Hide();
  EXPECT_EQ(screen.focus, "soft_key");
}

TEST_F(StartupTree, ABrokenTreeIsRefused) {
  torva::test::ExpectAsserts asserts;
  // The name belongs to another view of the tree. Names must differ across the whole tree, not
  // just among siblings, because lookups go by name alone.
  EXPECT_EQ(mgr.GetViewItem("root")->AddChild("echo", false, nullptr, nullptr), nullptr);
  EXPECT_TRUE(asserts.Saw("view name used twice"));
  EXPECT_EQ(mgr.GetViewItem("root")->AddChild("", false, nullptr, nullptr), nullptr);
  EXPECT_TRUE(asserts.Saw("view added without a name"));
  mgr.AddFocusView("nowhere");
  EXPECT_TRUE(asserts.Saw("no view of that name to focus"));
  EXPECT_EQ(mgr.GetViewItem("nowhere"), nullptr);
  EXPECT_EQ(mgr.GetViewItem(""), mgr.GetViewItem("root"));
  ViewMgr::CHWndView nothing(nullptr);
  EXPECT_TRUE(asserts.Saw("window view made without a window"));
}

// One view with a context in a free area of 400 x 300 at zoom 1.0.
TEST(ViewPlacement, StripsByContext) {
  struct Case {
    int side, size;
    bool absolute;
    RECT view;
    RECT rest;  // what the root's window gets
  };
  // A height of 300 at 50 percent gives 150, and a width of 400 at 25 percent gives 100. On side 3
  // the size 500 is cut to 300, which leaves a rest of no height, while side 4 computes 400 - 500
  // = -100 and keeps it.
  const Case cases[] = {
      {1, 50, false, {0, 0, 400, 150}, {0, 150, 400, 300}},  // percent of the height
      {0, 25, false, {0, 0, 100, 300}, {100, 0, 400, 300}},  // percent of the width
      {2, 90, true, {310, 0, 400, 300}, {0, 0, 310, 300}},
      {3, 500, true, {0, 0, 400, 300}, {0, 0, 400, 0}},        // held within the free area
      {0, 700, true, {0, 0, 400, 300}, {400, 0, 400, 300}},    // held
      {4, 500, true, {-100, 0, 400, 300}, {0, 0, -100, 300}},  // side 4 is not held
      {9, 40, true, {0, 0, 400, 300}, {0, 0, 400, 300}},       // the whole area, which stays free
  };
  for (const Case& c : cases) {
    Screen screen;
    CViewMgr mgr("root");
    screen.windows["root"];
    screen.windows["strip"];
    mgr.GetViewItem("")->SetView(nullptr, std::make_unique<RecordingHandler>(screen, "root"));
    mgr.GetViewItem("")->AddChild("strip", false, std::make_unique<CViewContext>(c.side, c.size, c.absolute),
                                  std::make_unique<RecordingHandler>(screen, "strip"));
    // The client area is still empty at this point; the rectangles compared below come from the
    // Resize that follows.
    mgr.GetViewItem("strip")->Show(false);
    mgr.Resize(400, 300);
    EXPECT_TRUE(Same(screen.windows["strip"].rect, c.view)) << c.side << " " << Text(screen.windows["strip"].rect);
    EXPECT_TRUE(Same(screen.windows["root"].rect, c.rest)) << c.side << " " << Text(screen.windows["root"].rect);
  }
}

// The window handler over real windows: placement, visibility and focus
// below the view's window.
TEST(HWndView, MovesShowsAndFollowsTheFocusOfChildren) {
  WNDCLASS wc{};
  wc.lpfnWndProc = &DefWindowProc;
  wc.lpszClassName = "ViewMgrTestWindow";
  RegisterClass(&wc);
  HWND main = CreateWindowEx(0, "ViewMgrTestWindow", "", WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                             nullptr);
  // Created without WS_VISIBLE and without a size, so both must come from the manager.
  HWND view = CreateWindowEx(0, "ViewMgrTestWindow", "", WS_CHILD, 0, 0, 0, 0, main, nullptr, nullptr, nullptr);
  // Lies inside the view's window, to check that focus further down still counts as the view's
  // focus.
  HWND inner = CreateWindowEx(0, "ViewMgrTestWindow", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, view, nullptr,
                              nullptr, nullptr);
  CViewMgr mgr("root");
  mgr.GetViewItem("")->AddChild("side", false, std::make_unique<CViewContext>(2, 120, true),
                                std::make_unique<ViewMgr::CHWndView>(view));
  mgr.AddFocusView("side");
  mgr.SetZoom(1.25);
  mgr.Resize(640, 480);
  EXPECT_FALSE(IsWindowVisible(view));
  mgr.GetViewItem("side")->Show(true);
  EXPECT_TRUE(IsWindowVisible(view));
  RECT rc{};
  GetWindowRect(view, &rc);
  // 120 pixels at zoom 1.25 make 150, so the left edge is 640 - 150 = 490.
  EXPECT_TRUE(Same(rc, RECT{490, 0, 640, 480})) << Text(rc);
  EXPECT_EQ(GetFocus(), view);
  SetFocus(inner);
  EXPECT_TRUE(mgr.HasFocus());
  mgr.GetViewItem("side")->Hide();
  EXPECT_FALSE(IsWindowVisible(view));
  // Destroying the parent window also destroys the child windows below it.
  DestroyWindow(main);
}

}  // namespace
