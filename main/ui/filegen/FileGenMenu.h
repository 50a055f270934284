#pragma once
// The "Generator Menu" page of the service functions: its keys write the
// derived files of the live tree and menus into the derived files' folder
// ("All Files" everything; "Scpi Ers" and "Diag Ers" one command list each,
// then handed to the opener; "Softkey Tree" the menu documents). The menu
// documents read the root soft-key page (76) as the page cache holds it.
//
// Thread: the UI thread only.
#include <filesystem>
#include <memory>

#include "ui/filegen/FileGen.h"
#include "ui/skeymenu/SkeyMenuPage.h"

namespace MenuMgr {
class MenuPage;
}

namespace BrellFileGen {

class FileGenMenu final : public SkeyMenu::brell_ScpiMenuPage {
 public:
  // Writes into folder (the derived files' folder when empty, taken at
  // each press) and hands the written command lists to open.
  explicit FileGenMenu(FileOpener open, std::filesystem::path folder = {});

  void OnChildCommand(int key) override;

 private:
  FileOpener open_;
  std::filesystem::path folder_;
};

// The page as the program shows it: the derived files' folder, the
// desktop's viewer.
std::unique_ptr<MenuMgr::MenuPage> CreateFileGenMenu();

}  // namespace BrellFileGen
