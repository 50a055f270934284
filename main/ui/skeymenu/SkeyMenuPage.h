#pragma once
// The base of every soft-key page of the measurement and system menus,
// and the SCPI helpers the pages run their keys' actions with. Every
// action of a page is SCPI text run through the tree, like any other
// front end; the pages keep no instrument state of their own.
//
// On every page: a key press first clears the status line, then the
// page's OnKeyPreCommand runs; leaving runs OnPageLeave, then closes the
// entry window; a failing SCPI key shows its error's message on the
// status line; a choice of a select key below the page closes the entry
// window before OnChoiceUpdateCmdUI adjusts it.
//
// Thread: the UI thread only.
#include <memory>
#include <string>
#include <utility>

#include "ScpiMgr/ScpiMenu.h"

namespace SkeyMenu {

class brell_ScpiMenuPage : public ScpiMgr::ScpiMenuPage {
 public:
  using ScpiMgr::ScpiMenuPage::ScpiMenuPage;

  void OnChildPreCommand(int key) override;
  void OnLeave() override;
  void OnChildScpiError(int key, const ScpiException& e) override;
  void OnChildChoiceUpdateCmdUI(int key, int choice, MenuMgr::ICmdUI& ui) override;

  // The hooks of the pages.
  virtual void OnKeyPreCommand(int /*key*/) {}
  virtual void OnPageLeave() {}
  virtual void OnChoiceUpdateCmdUI(int /*key*/, int /*choice*/, MenuMgr::ICmdUI& /*ui*/) {}

 protected:
  // A sub-page made here, owned as the next key; returns its index.
  template <class Page, class... Args>
  int AddPage(Args&&... args) {
    return AddChild(std::make_unique<Page>(std::forward<Args>(args)...));
  }
  // The key added last closes a group (a separator under it).
  void EndGroup();
};

// A page whose class is not written yet: its title and only the return
// key.
class PlaceholderPage final : public brell_ScpiMenuPage {
 public:
  explicit PlaceholderPage(std::string title) : brell_ScpiMenuPage(std::move(title)) {}
};

// The mode's mnemonic ("FP" ... "USER") of a mode index (inst_type).
std::string ModeName(int mode);

// SCPI through the tree; every call raises ScpiException on failure.
bool QueryBool(const std::string& path);
long QueryLong(const std::string& path);
double QueryDouble(const std::string& path);
// The mnemonic of an enumeration's value as the tree answers it.
std::string QueryMnemonic(const std::string& path);
void Command(const std::string& path);
void CommandBool(const std::string& path, bool value);
void CommandLong(const std::string& path, long value);
void CommandDouble(const std::string& path, double value);
void CommandEnum(const std::string& path, const std::string& mnemonic);
// True when the answer names the mnemonic ("CONTrol" or "CONT").
bool IsMnemonic(const std::string& answer, const char* mnemonic);
// The item at path is secured under the display security level.
bool IsSecuredItem(const std::string& path);

// Opens the numeric or string entry of the item at path.
void OpenEntry(const std::string& path);
// The keyboard focus goes to the soft-key window (nothing without one).
void FocusSoftkeys();
// The operation-complete beep, when SYST:BEEP:COMP:STAT is on.
void BeepOnComplete();

}  // namespace SkeyMenu
