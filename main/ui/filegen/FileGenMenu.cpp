#include "ui/filegen/FileGenMenu.h"

#include <array>
#include <utility>

#include "base/ProgramContext.h"
#include "ui/UiUtil.h"
#include "ui/skeymenu/SkeyMenus.h"

namespace BrellFileGen {
namespace {

// The keys in order: label, what the key writes, whether a divider
// follows it.
struct GeneratorKey {
  const char* label;
  GenStep step;
  bool groupEnd;
};
constexpr std::array<GeneratorKey, 4> kKeys = {{
    {"All Files", GenStep::kAllFiles, true},
    {"Scpi Ers", GenStep::kScpiErs, false},
    {"Diag Ers", GenStep::kDiagErs, true},
    {"Softkey Tree", GenStep::kSoftkeyTree, false},
}};

}  // namespace

FileGenMenu::FileGenMenu(FileOpener open, std::filesystem::path folder)
    : brell_ScpiMenuPage("Generator Menu"), open_(std::move(open)), folder_(std::move(folder)) {
  for (const GeneratorKey& key : kKeys) {
    AddPlainKey(key.label);
    if (key.groupEnd) EndGroup();
  }
}

// Files that could not be written are reported by the generator (log and
// error stream); the menu stays.
void FileGenMenu::OnChildCommand(int key) {
  if (key < 0 || key >= static_cast<int>(kKeys.size())) return;
  MenuMgr::MenuPage* root = SkeyMenu::Pages(BrellContext::Current()).GetPage(SkeyMenu::kRootMenuPage);
  const std::filesystem::path folder = folder_.empty() ? DerivedFilesFolder() : folder_;
  RunGeneratorStep(kKeys[static_cast<size_t>(key)].step, folder, root, open_);
}

std::unique_ptr<MenuMgr::MenuPage> CreateFileGenMenu() {
  return std::make_unique<FileGenMenu>(&UiUtil::OpenWithDesktop);
}

}  // namespace BrellFileGen
