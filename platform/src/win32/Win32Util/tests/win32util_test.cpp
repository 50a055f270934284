/*
 * Checks the path splitter, the DC guards, the edit control helpers and the rectangle test. Paths
 * are split in narrow and wide characters from one table. The guards run against real windows and
 * DCs, and pixels or DC state are read after their scope has ended. The edit helpers talk to a
 * fake window procedure that answers from a global state and records what it receives. Failed
 * preconditions are caught by an ExpectAsserts object, which has to exist before the call that
 * trips them.
 */
#include <gtest/gtest.h>

#include <string>

#include "gdi/image.h"
#include "testing/asserts.h"
#include "testing/temp_home.h"
#include "win32/Win32Util.h"

namespace {

using Win32Util::CFileNameBase_;

// In each row folder is drive plus dir, and fileName is fname plus ext.
struct PathCase {
  const char* path;
  const char* drive;
  const char* dir;
  const char* fname;
  const char* ext;
  const char* folder;
  const char* fileName;
};

// The extension starts at the last dot, so a.b.sta gives a.b and .sta, while .hidden is all
// extension with an empty name. Both kinds of slash end a folder, and a drive may stand without
// one, as in C:a.b.sta.
const PathCase kPaths[] = {
    {"C:\\prog\\app.exe", "C:", "\\prog\\", "app", ".exe", "C:\\prog\\", "app.exe"},
    {"data\\x.csv", "", "data\\", "x", ".csv", "data\\", "x.csv"},
    {"F:\\State\\", "F:", "\\State\\", "", "", "F:\\State\\", ""},
    {"", "", "", "", "", "", ""},
    {"/home/u/torva/torvacfg.xml", "", "/home/u/torva/", "torvacfg", ".xml", "/home/u/torva/", "torvacfg.xml"},
    {"C:a.b.sta", "C:", "", "a.b", ".sta", "C:", "a.b.sta"},
    {"log\\.hidden", "", "log\\", "", ".hidden", "log\\", ".hidden"},
    {"noext", "", "", "noext", "", "", "noext"},
};

TEST(FileName, SplitsLikeTheRuntimeInBothWidths) {
  for (const PathCase& c : kPaths) {
    SCOPED_TRACE(c.path);
    CFileNameBase_<char> n(c.path);
    EXPECT_EQ(n.GetPath(), c.path);
    EXPECT_EQ(n.GetDrive(), c.drive);
    EXPECT_EQ(n.GetDir(), c.dir);
    EXPECT_EQ(n.GetFName(), c.fname);
    EXPECT_EQ(n.GetExt(), c.ext);
    EXPECT_EQ(n.GetFolder(), c.folder);
    EXPECT_EQ(n.GetFileName(), c.fileName);
    // Widening byte by byte is enough because the paths in the table are plain ASCII.
    const std::wstring wide(c.path, c.path + std::char_traits<char>::length(c.path));
    CFileNameBase_<wchar_t> w(wide.c_str());
    EXPECT_EQ(w.GetFolder(), std::wstring(c.folder, c.folder + std::char_traits<char>::length(c.folder)));
    EXPECT_EQ(w.GetExt(), std::wstring(c.ext, c.ext + std::char_traits<char>::length(c.ext)));
  }
}

TEST(FileName, NullIsTheEmptyPathAndSetPathSplitsAgain) {
  CFileNameBase_<char> n(nullptr);
  EXPECT_TRUE(n.GetPath().empty());
  n.SetPath("D:\\a\\b.txt");
  EXPECT_EQ(n.GetFName(), "b");
  n.SetPath(nullptr);
  EXPECT_TRUE(n.GetFileName().empty());
  EXPECT_TRUE(n.GetDrive().empty());
}

TEST(ModuleFileName, FolderIsTheInstrumentHome) {
  // Has to come before the path objects, whose folder is the home in force when they ask for it.
  torva::test::TempHome home;
  Win32Util::CModuleFileName_<char> narrow(nullptr);
  EXPECT_EQ(narrow.GetFolder(), home.Path().string() + "/");
  EXPECT_EQ(narrow.GetFileName(), "test_win32util");
  Win32Util::CModuleFileName_<wchar_t> wide(nullptr);
  EXPECT_EQ(wide.GetFileName(), L"test_win32util");
  // Lengths agree as long as the home path has one byte per character; UTF-8 beyond ASCII would
  // make the wide one shorter.
  EXPECT_EQ(wide.GetFolder().size(), narrow.GetFolder().size());
}

TEST(DcGuards, AutoSaveRestoresTheStateAtTheEndOfTheScope) {
  HDC dc = CreateCompatibleDC(nullptr);
  SetTextColor(dc, RGB(1, 2, 3));
  {
    Win32Util::CAutoSaveHDC save(dc);
    SetTextColor(dc, RGB(9, 9, 9));
  }
  EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
  DeleteDC(dc);
}

// Counts paint messages, so that the test can tell a single paint from a repeated one.
int g_paints = 0;
LRESULT GuardedPaintProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg != WM_PAINT) return DefWindowProc(hwnd, msg, w, l);
  ++g_paints;
  Win32Util::CPaintHDC dc(hwnd, true);
  const RECT& r = dc.GetState().ps.rcPaint;
  HBRUSH b = CreateSolidBrush(RGB(255, 0, 0));
  const RECT all{0, 0, 100, 100};
  // The brush fills far more than the invalid part, which lets the test see that painting is
  // clipped.
  FillRect(dc, &all, b);  // kept inside the update rectangle
  DeleteObject(b);
  EXPECT_EQ(r.left, 2);
  return 0;
}

TEST(DcGuards, PaintGuardPaintsTheUpdateAndValidates) {
  WNDCLASS wc{};
  wc.lpfnWndProc = GuardedPaintProc;
  wc.lpszClassName = "GuardedPaint";
  RegisterClass(&wc);
  HWND hwnd = CreateWindowEx(0, "GuardedPaint", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                             nullptr);
  // Clears what showing the window left to be painted, so that the small rectangle is the whole
  // update.
  ValidateRect(hwnd, nullptr);
  const RECT part{2, 2, 4, 4};
  InvalidateRect(hwnd, &part, FALSE);
  // The queue gives WM_PAINT for as long as the window has an invalid region; the loop ends
  // because the guard validates it.
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  EXPECT_EQ(g_paints, 1);
  const torva_gdi::Image img = torva_gdi::CaptureWindow(hwnd);
  EXPECT_EQ(img.At(3, 3), 0xFF0000u);
  // Right and bottom are exclusive: the update from 2 to 4 covers pixels 2 and 3, and 4 stays
  // untouched.
  EXPECT_EQ(img.At(4, 4), 0u);
  {
    // The guard has its own scope, so its DC is given back before the window is captured.
    Win32Util::CClientHDC client(hwnd, false);
    EXPECT_EQ(SetPixel(client, 9, 9, RGB(0, 0, 255)), RGB(0, 0, 255));
  }
  EXPECT_EQ(torva_gdi::CaptureWindow(hwnd).At(9, 9), 0x0000FFu);
  DestroyWindow(hwnd);
}

TEST(DcGuards, GuardOnAMissingWindowIsReportedAndHoldsNoDc) {
  torva::test::ExpectAsserts asserts;
  // A handle value that belongs to no window here.
  Win32Util::CClientHDC dc(reinterpret_cast<HWND>(0x4), true);
  EXPECT_EQ(dc.GetHDC(), nullptr);
  EXPECT_TRUE(asserts.Saw("::IsWindow(hWnd)"));
}

// The selection's ends differ, so that a swapped pair would show.
struct EditState {
  DWORD start = 3;
  DWORD end = 7;
  std::string replaced;
  WPARAM undo = 0;
};
EditState g_edit;

// Answers EM_GETSEL in both ways the message allows: through the two pointers, where given, and
// packed in the result with the start in the low word and the end in the high one. That serves
// both forms of GetSel.
LRESULT FakeEditProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case EM_GETSEL:
      if (w) *reinterpret_cast<DWORD*>(w) = g_edit.start;
      if (l) *reinterpret_cast<DWORD*>(l) = g_edit.end;
      return static_cast<LRESULT>(MAKELPARAM(g_edit.start, g_edit.end));
    case EM_REPLACESEL:
      // Copied into a string, since the sender's text need not outlive the message.
      g_edit.replaced = reinterpret_cast<const char*>(l);
      g_edit.undo = w;
      return 0;
    default: return DefWindowProc(hwnd, msg, w, l);
  }
}

TEST(EditHelpers, PassSelectionAndReplacementThroughTheMessages) {
  WNDCLASS wc{};
  wc.lpfnWndProc = FakeEditProc;
  wc.lpszClassName = "FakeEdit";
  RegisterClass(&wc);
  HWND edit = CreateWindowEx(0, "FakeEdit", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  DWORD start = 0, end = 0;
  Win32Util::GetSel(edit, &start, &end);
  EXPECT_EQ(start, 3u);
  EXPECT_EQ(end, 7u);
  const DWORD packed = Win32Util::GetSel(edit);
  EXPECT_EQ(LOWORD(packed), 3);
  EXPECT_EQ(HIWORD(packed), 7);
  Win32Util::ReplaceSel(edit, "1.5k", true);
  EXPECT_EQ(g_edit.replaced, "1.5k");
  EXPECT_EQ(g_edit.undo, static_cast<WPARAM>(TRUE));
  DestroyWindow(edit);
  torva::test::ExpectAsserts asserts;
  // The window is gone by now: the call must report it, and the text recorded earlier must stay as
  // it was.
  Win32Util::ReplaceSel(edit, "x", false);
  EXPECT_TRUE(asserts.Saw("::IsWindow(hEdit)"));
  EXPECT_EQ(g_edit.replaced, "1.5k");
}

TEST(Rects, ReverseMeansRightOfLeftOrBottomAboveTop) {
  // Equal edges make an empty rectangle, not a reversed one; a single reversed axis is enough, as
  // 5 to 4 shows.
  EXPECT_FALSE(Win32Util::IsRectReverse(RECT{0, 0, 0, 0}));
  EXPECT_FALSE(Win32Util::IsRectReverse(RECT{0, 0, 5, 5}));
  EXPECT_TRUE(Win32Util::IsRectReverse(RECT{5, 0, 4, 5}));
  EXPECT_TRUE(Win32Util::IsRectReverse(RECT{0, 5, 5, 4}));
}

}  // namespace
