/*
 * Gives the menu pages their shared event handling and a thin layer over the SCPI tree. Framework
 * callbacks do the common work around virtual hooks that a page overrides. The helpers build a new
 * stream from the path on each call, so no value is cached, and they catch nothing: a
 * ScpiException reaches the page.
 */
#include "ui/skeymenu/SkeyMenuPage.h"

#include "ScpiMgr/ScpiArgs.h"
#include "ScpiMgr/ScpiEntry.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/BrellConst.h"
#include "base/BrellEvent.h"
#include "base/ProgramContext.h"
#include "base/RegistryParts.h"
#include "base/brell_instances.h"
#include "ui/UiUtil.h"
#include "win/win.h"

namespace SkeyMenu {

void brell_ScpiMenuPage::OnChildPreCommand(int key) {
  // Cleared before the hook, so a message the hook shows stays visible.
  ClearStatusMessage();
  OnKeyPreCommand(key);
}

void brell_ScpiMenuPage::OnLeave() {
  OnPageLeave();
  ScpiMgr::ScpiMenuPage::OnLeave();
}

void brell_ScpiMenuPage::OnChildScpiError(int, const ScpiException& e) { ShowErrorMessage(e.code); }

void brell_ScpiMenuPage::OnChildChoiceUpdateCmdUI(int key, int choice, MenuMgr::ICmdUI& ui) {
  UiUtil::CloseEntry();
  OnChoiceUpdateCmdUI(key, choice, ui);
}

// Marks whichever child is last at the time of the call, so call it right after adding the group's
// final key.
void brell_ScpiMenuPage::EndGroup() {
  if (MenuPage* last = GetChild(GetChildCount() - 1)) last->SetKind(1);
}

std::string ModeName(int mode) {
  const char* name = BrellConst::InstTypeStr(mode);
  // A std::string must not be built from a null pointer, so a mode without a name gives an empty
  // one.
  return name ? name : "";
}

bool QueryBool(const std::string& path) {
  bool value = false;
  Scpi(path).Query() >> value;
  return value;
}

long QueryLong(const std::string& path) {
  long value = 0;
  Scpi(path).Query() >> value;
  return value;
}

double QueryDouble(const std::string& path) {
  double value = 0;
  Scpi(path).Query() >> value;
  return value;
}

std::string QueryMnemonic(const std::string& path) {
  ScpiEnum value;
  Scpi(path).Query() >> value;
  return value.str();
}

void Command(const std::string& path) { Scpi(path).Command(); }
// The parentheses are needed: member access binds tighter than <<, so Command() would otherwise
// run before the value is added.
void CommandBool(const std::string& path, bool value) { (Scpi(path) << value).Command(); }
void CommandLong(const std::string& path, long value) { (Scpi(path) << value).Command(); }
void CommandDouble(const std::string& path, double value) { (Scpi(path) << value).Command(); }
void CommandEnum(const std::string& path, const std::string& mnemonic) {
  (Scpi(path) << ScpiEnum(mnemonic)).Command();
}

bool IsMnemonic(const std::string& answer, const char* mnemonic) {
  return ScpiMgr::ScpiNameMatches(answer, mnemonic);
}

bool IsSecuredItem(const std::string& path) {
  const ScpiItem* item = FindScpiNodeByPath(path);
  // An unknown path counts as not secured, so callers that mask by this must pass an existing one.
  return item && item->IsSecured();
}

void OpenEntry(const std::string& path) {
  ScpiStream stream = Scpi(path);
  ScpiEntry::OpenEntry(stream);
}

void FocusSoftkeys() {
  Ibrell_instances* registry = BrellContext::Registry();
  BrellParts::ISkeyWnd* keys = registry ? registry->GetSkeyWnd() : nullptr;
  if (HWND hwnd = keys ? keys->GetHwnd() : nullptr) SetFocus(hwnd);
}

void BeepOnComplete() {
  // Pages call this after their command, so one that throws skips the beep.
  if (QueryBool("SYST:BEEP:COMP:STAT")) Command("SYST:BEEP:COMP:beepnowait");
}

}  // namespace SkeyMenu
