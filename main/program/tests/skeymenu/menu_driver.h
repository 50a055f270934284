#pragma once
// Drives the soft-key menus of the program's own registry as a user does:
// hard keys by their scan codes through the panel's key sink, soft keys
// by clicks on the rendered soft-key window, values typed on the panel's
// number keys; and reads back what the window shows.
//
// Thread: the test thread, which is the registry's UI thread.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "base/BrellConst.h"
#include "win/win.h"
#include "support/registry_fixture.h"

namespace MenuMgr {
class IMenuMgr;
class MenuPage;
}

namespace menutest {

// A shown key: its label up to the value line ("Start" of "Start\n[1Hz]"),
// and its marks.
struct ShownKey {
  std::string label;
  bool enabled;
  bool checked;
  bool radio;
  bool groupEnd;
};

class MenuDriver {
 public:
  explicit MenuDriver(apptest::RegistryFixture& fixture);

  // Presses the front-panel key of that key id.
  void Hardkey(int keyId);
  // Clicks the shown key whose label (without its value line) is label;
  // a failed expectation when no shown key has it.
  void Click(const std::string& label);
  // A point inside that shown key in the soft-key window's client area,
  // found as Click finds it (the key becomes the selected one, nothing
  // acts); {-1, -1} and a failed expectation when no shown key has it.
  POINT KeyPoint(const std::string& label);
  // Types the digits on the panel's number keys, then ENTER.
  void Type(const std::string& digits);
  // The mode's first instrument becomes the one that sweeps (USER has no
  // sweep) and the one shown, and its tree the soft keys' tree.
  void ShowMode(inst_type mode);
  // One knob detent up.
  void Knob();
  // The mode's instrument measures one sweep; returns when its trigger
  // system is idle again (a failed expectation after a generous deadline).
  void SweepOnce(const std::string& mode);

  // The window drawn now; the shown page's title and keys (the return key
  // included), as the manager reports them after the drawing.
  std::string Title();
  std::vector<ShownKey> Keys();
  ShownKey Key(const std::string& label);
  std::string FullLabel(const std::string& label);
  int Selected();
  // The status line's text.
  std::string StatusText();

  MenuMgr::IMenuMgr& Manager();
  HWND Window();

 private:
  void Paint();
  int IndexOf(const std::string& label);

  apptest::RegistryFixture& fixture_;
};

// While alive, answers every message box (from the queue, then IDOK) and
// records what each showed. One recorder at a time.
struct ShownBox {
  std::string text, caption;
  UINT type;
  int dialogs;  // modal-dialog scopes open while the box was shown
};
class BoxRecorder {
 public:
  explicit BoxRecorder(std::deque<int> answers = {});
  ~BoxRecorder();
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;
  const std::vector<ShownBox>& Shown() const;
};

// The label without its value line: "Start\n[1Hz]" gives "Start".
std::string KeyName(const std::string& label);
// A query's answer in the program's tree (the line without its end).
std::string Ask(const std::string& line);
// Runs commands in the program's tree; a failure fails the test.
void Send(const std::string& line);
// The measurement window of the mode's first instrument ("PN1").
std::string WindowOf(inst_type mode);

// The keys of a page tree, depth first, one line each:
//   "<titles from page down> | <index> | <label> | <what> <divider>"
// where <what> is the bound SCPI path as the page passed it, "page" for a
// sub-page, "key" for a key the page handles itself, and <divider> is
// "/" when a divider is drawn below the key. Labels keep their "\n" as
// the two characters backslash and n, so a line is one line.
std::vector<std::string> DescribeTree(const MenuMgr::MenuPage& page);
// The same, where a sub-page for which outside() holds (a page another
// source builds) is listed as "page" and not descended into.
std::vector<std::string> DescribeTree(const MenuMgr::MenuPage& page,
                                      const std::function<bool(const MenuMgr::MenuPage&)>& outside);


}  // namespace menutest
