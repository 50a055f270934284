// The root page (76) and the seven mode roots (84 ... 90): the mode roots
// hold the mode's pages in the order of the menu hard keys, and remember
// which hard key each of their keys stands for.
#include <vector>

#include "Pages.h"
#include "base/BrellModes.h"
#include "base/ProgramContext.h"
#include "ui/skeymenu/SkeyMenuPage.h"
#include "ui/skeymenu/SkeyMenus.h"

namespace SkeyMenu {
namespace {

// The root key pages of one mode: ids PN, SP, FP, TR, AM, BB, USER from
// first on, in the table's inst_type order.
constexpr std::array<int, inst_type_max> Block(int first) {
  std::array<int, inst_type_max> ids{};
  ids[inst_PN] = first;
  ids[inst_SP] = first + 1;
  ids[inst_FP] = first + 2;
  ids[inst_TR] = first + 3;
  ids[inst_AM] = first + 4;
  ids[inst_BB] = first + 5;
  ids[inst_ZZ] = first + 6;
  return ids;
}
// A page of every mode (a separate page object under each root).
constexpr std::array<int, inst_type_max> Same(int id) { return {id, id, id, id, id, id, id}; }

constexpr HardkeyRow kHardkeys[] = {
    {8, Block(91), false},   {6, Same(6), false},     {10, Block(105), false}, {9, Block(98), false},
    {12, Block(126), false}, {7, Block(112), false},  {11, Block(119), false}, {15, Block(189), true},
    {13, Block(140), false}, {14, Block(147), false}, {16, Same(16), false},   {17, Same(17), false},
    {18, Block(133), false}, {19, Block(154), true},  {38, Block(161), false}, {39, Block(168), false},
    {40, Block(175), false}, {41, Block(182), true},  {67, Same(67), false},   {70, Block(196), false},
    {71, Same(71), false},   {72, Same(72), false},
};

class RootMenuPage final : public brell_ScpiMenuPage {
 public:
  RootMenuPage() : brell_ScpiMenuPage("Root Menu") {
    MenuMgr::PageFactory& pages = Pages(BrellContext::Current());
    for (inst_type type : BrellModes::kMenuOrder)
      if (PagePtr page = pages.CreatePage(BrellModes::kModes[type].softkeyPage)) AddChild(std::move(page));
  }
};

// A mode's root: a missing page leaves its key out, and its hard key then
// finds no key (the keys are found by hard key, not by position).
class ModeRoot final : public brell_ScpiMenuPage {
 public:
  explicit ModeRoot(int mode)
      : brell_ScpiMenuPage(ModeName(mode) + " Menu"), pageId_(BrellModes::kModes[mode].softkeyPage) {
    MenuMgr::PageFactory& pages = Pages(BrellContext::Current());
    for (const HardkeyRow& row : kHardkeys) {
      if (PagePtr page = pages.CreatePage(row.pages[static_cast<size_t>(mode)])) {
        AddChild(std::move(page));
        keyIds_.push_back(row.keyId);
      }
      if (row.groupEnd) EndGroup();
    }
  }
  int PageId() const { return pageId_; }
  int KeyOf(int keyId) const {
    for (size_t i = 0; i < keyIds_.size(); ++i)
      if (keyIds_[i] == keyId) return static_cast<int>(i);
    return -1;
  }

 private:
  int pageId_;
  std::vector<int> keyIds_;  // the hard key of each key
};

}  // namespace

std::span<const HardkeyRow> HardkeyTable() { return kHardkeys; }

const HardkeyRow* FindHardkey(int keyId) {
  for (const HardkeyRow& row : kHardkeys)
    if (row.keyId == keyId) return &row;
  return nullptr;
}

PagePtr CreateRootMenu() { return std::make_unique<RootMenuPage>(); }
PagePtr CreateModeRoot(int mode) { return std::make_unique<ModeRoot>(mode); }

MenuMgr::MenuPage* FindModeRoot(MenuMgr::MenuPage& root, int rootPage) {
  for (int i = 0; i < root.GetChildCount(); ++i)
    if (auto* mode = dynamic_cast<ModeRoot*>(root.GetChild(i)); mode && mode->PageId() == rootPage) return mode;
  return nullptr;
}

int RootKeyOfHardkey(const MenuMgr::MenuPage& modeRoot, int keyId) {
  const auto* mode = dynamic_cast<const ModeRoot*>(&modeRoot);
  return mode ? mode->KeyOf(keyId) : -1;
}

}  // namespace SkeyMenu
