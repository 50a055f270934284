#pragma once
// The measurement soft-key menus: the page table (every page id with its
// mode, title and creator), the seven mode trees under the one root page,
// and the menu hard keys that open a root key of the current tree.
//
// The pages are made by id through the page factory of a program context.
// BrellStaticReg::RegisterAll fills it from the table; a row whose page
// class is not written yet makes a placeholder (its title, only the return
// key), listed by MissingPages. A duplicate id is a build fault: the
// program writes "Fatal: Register factory failed." and aborts.
//
// The menu trees (CMenuTrees) build the root page (76), which builds the
// seven mode roots (84 ... 90) and, through them, every page once; each
// mode's tree borrows its root for a menu manager of its own. A
// ScpiException that a page lets through (a press, an entry, a rebuild of
// the key list) is stopped there and handed to the trees' reporter; the
// key keeps what the framework built, and the menu stays usable.
//
// Thread: the UI thread only; the table getters any thread.
#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "MenuMgr/MenuMgr.h"
#include "base/BrellConst.h"

class CInstrBase;

namespace BrellContext {
struct ProgramContext;
}
namespace BrellParts {
class IMenuTree;
}

namespace SkeyMenu {

// ---- the page table ---------------------------------------------------------------

inline constexpr int kAllModes = -1;
inline constexpr int kRootMenuPage = 76;

struct PageRow {
  int id;
  int mode;           // inst_type, or kAllModes
  const char* title;  // the page's title as the table gives it
  MenuMgr::PageFactory::Creator creator;  // null: not written yet
};

// The 126 registered pages in id order.
std::span<const PageRow> PageTable();
// Registers every row (a placeholder creator for rows without one). A
// duplicate id writes "Fatal: Register factory failed." and aborts.
void RegisterPages(MenuMgr::PageFactory& factory, std::span<const PageRow> rows);
// The page factory of a program context.
MenuMgr::PageFactory& Pages(BrellContext::ProgramContext& context);
// Registers the page table in the context's factory, once per context.
void RegisterPageTable(BrellContext::ProgramContext& context);
// Ids of the rows that register a placeholder.
std::vector<int> MissingPages();

// ---- the menu hard keys -----------------------------------------------------------

// One key of every mode root, in position order: the front-panel key id
// that opens it, the page id per mode (by inst_type) and whether it closes
// a group of keys.
struct HardkeyRow {
  int keyId;
  std::array<int, inst_type_max> pages;
  bool groupEnd;
};
// The 22 rows.
std::span<const HardkeyRow> HardkeyTable();
// The row of a menu hard key; null for any other key id.
const HardkeyRow* FindHardkey(int keyId);

// Shows the page of a menu hard key in the current tree of the context's
// registry (none while it is not published): the soft-key panel is
// switched on (DISP:SKEY:STAT) when hidden, the bound tree goes to its
// root and enters the page's root key, and the key id is remembered as
// the context's last menu hard key. Any other key id, and a key whose
// page the tree lacks, do nothing. ScpiException passes to the caller.
void HardkeyToRootPage(BrellContext::ProgramContext& context, int keyId);
// The last menu hard key of the context (-1 at start and after a reset).
int GetLastHardkey(BrellContext::ProgramContext& context);
// Every applied SCPI command forgets it.
void ResetLastHardkey(BrellContext::ProgramContext& context);
// !flag when keyId is the last menu hard key of the published context,
// else flag: a page's second function on a repeated press.
bool ToggleOnRepeatHardkey(int keyId, bool flag);

// ---- the instrument a page acts on --------------------------------------------------

// The instrument of the mode's current CALCulate instance ("PN" gives
// "PN1"); the empty name gives the instrument of the active graph window.
// Null without a measurement object; an instrument missing from it is a
// broken invariant (reported, null).
CInstrBase* GetPageInstrument(const std::string& mode);
// The instrument shows its pass/fail tester display (FP only).
bool IsPageInstrTester(const std::string& mode);
// The pages offer the AFC for the instrument's mode (a column of the
// modes table: PN, SP, FP, AM).
bool IsPageInstrAfcCapable(const std::string& mode);
// The instrument's active trace shows a frequency deviation.
bool IsPageInstrRelFreqFormat(const std::string& mode);

// ---- the trees --------------------------------------------------------------------

// Reports the code of a ScpiException a page let through.
using Reporter = std::function<void(int code)>;

// The guard of the trees' managers (MenuMgr::PageGuard): runs a page's
// handler, stops a ScpiException it lets through and reports its code. A
// failure while a report runs (the report's beep repaints the keys, whose
// rebuild may fail again) is not reported twice.
class CPageGuard {
 public:
  explicit CPageGuard(Reporter report) : report_(std::move(report)) {}
  bool Run(const std::function<void()>& call);

 private:
  Reporter report_;
  bool reporting_ = false;
};

// The root page with the seven mode trees below it, built once from the
// context's page factory (which must hold the page table), and the trees
// that borrow the mode roots. The trees must die before this object.
// pressed runs after every key press of every tree (MenuMgr::KeyPressed).
class CMenuTrees {
 public:
  CMenuTrees(BrellContext::ProgramContext& context, Reporter report, MenuMgr::KeyPressed pressed = {});
  ~CMenuTrees();
  CMenuTrees(const CMenuTrees&) = delete;
  CMenuTrees& operator=(const CMenuTrees&) = delete;

  // A tree on the mode root of that page id (84 ... 90): a menu manager
  // borrowing the root. Another id is a broken invariant: a tree without
  // a manager.
  std::unique_ptr<BrellParts::IMenuTree> CreateTree(int rootPage);
  // The root page (76); the page factory's cache holds it too.
  MenuMgr::MenuPage* Root() const;

 private:
  CPageGuard guard_;
  MenuMgr::KeyPressed pressed_;
  std::unique_ptr<MenuMgr::MenuPage> root_;
};

}  // namespace SkeyMenu
