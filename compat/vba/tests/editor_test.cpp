// The runtime's own windows over a project of one module: the editor's
// Control+S handled in the host's loop through the component manager
// asks the project's host to save and says what came of it; a project
// that closes leaves the editor with nothing to edit; the macro dialog
// lies inside the host's modal count and answers what was chosen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/object.h"
#include "testing/ui_script.h"
#include "vba/host/apc.h"
#include "vba/host/runtime.h"
#include "win/win.h"

namespace vba_editor_test {

using namespace compat_vba;
using torva::test::UiScript;

// The host's answer to the project's save request, and how often it came.
class SaveSink final : public compat_com::ComObject<IApcProjectEvents> {
 public:
  HRESULT Changed() override { return S_OK; }
  HRESULT SaveRequested() override { return (++saves, answer); }
  HRESULT Renamed() override { return S_OK; }
  HRESULT Closing() override { return S_OK; }
  int saves = 0;
  HRESULT answer = S_OK;
};

// The host's modal count as the runtime moves it.
class CountingSite final : public compat_com::ComObject<IApcSite> {
 public:
  HRESULT GetOwnerWindow(HWND* window) override { return window ? (*window = nullptr, S_OK) : E_POINTER; }
  HRESULT Idle() override { return S_OK; }
  HRESULT ModalDialogShown() override { return (++shown, S_OK); }
  HRESULT ModalDialogClosed() override { return (++closed, S_OK); }
  HRESULT ProjectChanged() override { return S_OK; }
  HRESULT RunModalLoop(BOOL*) override { return S_OK; }
  HRESULT Terminating() override { return S_OK; }
  int shown = 0;
  int closed = 0;
};

std::string TextOf(HWND hwnd) {
  char text[256] = {};
  GetWindowText(hwnd, text, sizeof text);
  return text;
}

class RuntimeWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateRuntime(IID_IApcRuntime, reinterpret_cast<void**>(&runtime)), S_OK);
    runtime->put_HostName(u"Torva");
    runtime->put_Site(site);
    IApcProjects* projects = nullptr;
    IApcComponents* components = nullptr;
    IApcCodeEdit* edit = nullptr;
    ASSERT_EQ(runtime->get_Projects(&projects), S_OK);
    ASSERT_EQ(projects->Add(u"Torva", &project), S_OK);
    projects->Release();
    ASSERT_EQ(project->get_Components(&components), S_OK);
    ASSERT_EQ(components->AddStandardModule(u"Module1"), S_OK);
    components->Release();
    ASSERT_EQ(project->get_CodeEdit(&edit), S_OK);
    ASSERT_EQ(edit->AddProcedure(u"Module1", u"Main"), S_OK);
    ASSERT_EQ(edit->Finish(), S_OK);
    edit->Release();
    ASSERT_EQ(project->Advise(sink, &cookie), S_OK);
    ASSERT_EQ(runtime->get_ComponentManager(&manager), S_OK);
  }
  void TearDown() override {
    if (project) {
      project->Unadvise(cookie);
      project->Close();
      project->Release();
    }
    if (manager) manager->Release();
    if (runtime) {
      ShowEditor(false);
      runtime->put_Site(nullptr);
      runtime->Release();
    }
    sink->Release();
    site->Release();
  }

  void ShowEditor(bool show) {
    IApcEditor* editor = nullptr;
    ASSERT_EQ(runtime->get_Editor(&editor), S_OK);
    editor->put_Visible(show ? VARIANT_TRUE : VARIANT_FALSE);
    editor->Release();
  }
  static HWND Editor() {
    for (HWND top : compat_win::VisibleTopLevelWindows())
      if (TextOf(top) == std::string("Torva") + kEditorCaption) return top;
    return nullptr;
  }
  // The host's loop until the queue is empty: each message offered to the
  // component manager first.
  void RunHostLoop() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      BOOL handled = FALSE;
      manager->PreTranslate(&msg, &handled);
      if (handled) continue;
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  // The project's runnable macros (of its one module).
  std::vector<std::string> Macros() {
    std::vector<std::string> out;
    IApcScope* scope = nullptr;
    IApcScopeItems* items = nullptr;
    IUnknown* first = nullptr;
    IApcScopeItem* item = nullptr;
    IApcProcedureList* list = nullptr;
    std::vector<std::u16string> names;
    if (SUCCEEDED(project->GetScope(kAllStandardModules, &scope)) &&
        SUCCEEDED(scope->Items(IID_IApcScopeItems, reinterpret_cast<void**>(&items))) &&
        SUCCEEDED(items->Item(1, &first)) &&
        SUCCEEDED(first->QueryInterface(IID_IApcScopeItem, reinterpret_cast<void**>(&item))) &&
        SUCCEEDED(item->QueryService(SID_ApcProcedures, IID_IApcProcedureList, reinterpret_cast<void**>(&list))) &&
        SUCCEEDED(list->GetProcedures(kRunnableProcedures, 1, 1, &names)))
      for (const std::u16string& name : names) out.push_back(compat_com::Utf8FromUtf16(name));
    for (IUnknown* p : {static_cast<IUnknown*>(list), static_cast<IUnknown*>(item), first,
                        static_cast<IUnknown*>(items), static_cast<IUnknown*>(scope)})
      if (p) p->Release();
    return out;
  }
  // Characters typed into the edit as the keyboard's translation gives
  // them (Control+Z is 0x1A, Control+Y 0x19).
  static void Type(HWND edit, const std::string& text) {
    for (const char c : text) SendMessage(edit, WM_CHAR, static_cast<unsigned char>(c), 0);
  }

  // The keys' state is taken as they are pressed: S is handled while
  // Control is still down.
  void PressControlS() {
    keybd_event(VK_CONTROL, 0, 0, 0);
    keybd_event('S', 0, 0, 0);
    RunHostLoop();
    keybd_event('S', 0, KEYEVENTF_KEYUP, 0);
    keybd_event(VK_CONTROL, 0, KEYEVENTF_KEYUP, 0);
    RunHostLoop();
  }

  IApcRuntime* runtime = nullptr;
  IApcComponentManager* manager = nullptr;
  IApcProject* project = nullptr;
  SaveSink* sink = new SaveSink;
  CountingSite* site = new CountingSite;
  DWORD cookie = 0;
};

// Control+S in the editor is the host's save, once per press; a failed
// save is said as such; the S types nothing, as a plain S does.
TEST_F(RuntimeWindows, ControlSInTheEditorAsksTheHostToSave) {
  ShowEditor(true);
  HWND editor = Editor();
  ASSERT_NE(editor, nullptr);
  HWND code = GetDlgItem(editor, kEditorCode);
  ASSERT_EQ(GetFocus(), code);
  const std::string before = TextOf(code);
  EXPECT_EQ(before.rfind("Sub Main()", 0), 0u) << before;
  PressControlS();
  EXPECT_EQ(sink->saves, 1);
  EXPECT_EQ(TextOf(GetDlgItem(editor, kEditorStatus)), "Torva saved");
  EXPECT_EQ(TextOf(code), before);  // the S typed nothing
  sink->answer = E_FAIL;
  PressControlS();
  EXPECT_EQ(sink->saves, 2);
  EXPECT_EQ(TextOf(GetDlgItem(editor, kEditorStatus)), "Torva not saved");
  // A plain S is typing.
  keybd_event('S', 0, 0, 0);
  keybd_event('S', 0, KEYEVENTF_KEYUP, 0);
  RunHostLoop();
  EXPECT_EQ(sink->saves, 2);
  EXPECT_EQ(TextOf(code), "s" + before);
}

// Undo takes back a word or a line at a time, and a save ends the step
// being typed: the macro typed and saved stays in the project when what
// was typed after the save is taken back; redo makes it again. Each step
// goes into the project as an edit does.
TEST_F(RuntimeWindows, UndoTakesBackWordsAndLinesAndASaveEndsAStep) {
  ShowEditor(true);
  HWND editor = Editor();
  ASSERT_NE(editor, nullptr);
  HWND code = GetDlgItem(editor, kEditorCode);
  SendMessage(code, EM_SETSEL, 0x7FFFFFFF, 0x7FFFFFFF);
  Type(code, "Sub Second()\rEnd Sub\r");
  EXPECT_EQ(Macros(), (std::vector<std::string>{"Main", "Second"}));
  PressControlS();
  EXPECT_EQ(sink->saves, 1);
  const std::string saved = TextOf(code);
  Type(code, "' a note");
  Type(code, "\x1a");  // the word "note"
  EXPECT_EQ(TextOf(code), saved + "' a ");
  EXPECT_EQ(Macros(), (std::vector<std::string>{"Main", "Second"}));
  Type(code, "\x1a\x1a");  // "a ", then "' ": back to the save
  EXPECT_EQ(TextOf(code), saved);
  EXPECT_EQ(Macros(), (std::vector<std::string>{"Main", "Second"}));
  Type(code, "\x19\x19\x19");
  EXPECT_EQ(TextOf(code), saved + "' a note");
  EXPECT_EQ(Macros(), (std::vector<std::string>{"Main", "Second"}));
}

// A project that closes while the editor shows it leaves no module to edit
// or save.
TEST_F(RuntimeWindows, AClosedProjectLeavesNothingToEdit) {
  ShowEditor(true);
  HWND editor = Editor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(SendMessage(GetDlgItem(editor, kEditorModules), LB_GETCOUNT, 0, 0), 1);
  project->Unadvise(cookie);
  project->Close();
  project->Release();
  project = nullptr;
  EXPECT_EQ(SendMessage(GetDlgItem(editor, kEditorModules), LB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(TextOf(GetDlgItem(editor, kEditorCode)), "");
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(editor, kEditorCode)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(editor, kEditorSave)));
  EXPECT_EQ(TextOf(GetDlgItem(editor, kEditorStatus)), "No module");
  PressControlS();
  EXPECT_EQ(sink->saves, 0);
}

// Close answers S_FALSE with nothing chosen; a double click on an entry
// chooses it. Each showing is one step of the host's modal count.
TEST_F(RuntimeWindows, TheMacroDialogIsModalForTheHostAndAnswersTheChoice) {
  IApcMacrosDialog* dialog = nullptr;
  ASSERT_EQ(runtime->CreateMacrosDialog(&dialog), S_OK);
  dialog->put_Title(u"Macros");
  int shownInside = -1, closedInside = -1;
  bool forced = false;
  UiScript close({[&] {
                    shownInside = site->shown;
                    closedInside = site->closed;
                    UiScript::ClickItem(IDCANCEL);
                  },
                  [] {},
                  [&] {  // the click did not reach it
                    forced = true;
                    EndDialog(UiScript::Dialog(), IDCANCEL);
                  }});
  EXPECT_EQ(dialog->Show(), S_FALSE);
  EXPECT_FALSE(forced);
  EXPECT_EQ(shownInside, 1);
  EXPECT_EQ(closedInside, 0);
  EXPECT_EQ(site->closed, 1);
  BSTR chosen = nullptr;
  ASSERT_EQ(dialog->get_Chosen(&chosen), S_OK);
  EXPECT_EQ(compat_com::Utf8FromBstr(chosen), "");
  SysFreeString(chosen);

  UiScript pick({[] {
                   HWND list = GetDlgItem(UiScript::Dialog(), kMacrosList);
                   UiScript::Click(list, 10, 5, true);
                 },
                 [] {},
                 [] { EndDialog(UiScript::Dialog(), IDCANCEL); }});  // the double click did not reach it
  EXPECT_EQ(dialog->Show(), S_OK);
  ASSERT_EQ(dialog->get_Chosen(&chosen), S_OK);
  EXPECT_EQ(compat_com::Utf8FromBstr(chosen), "Torva.Module1.Main");
  SysFreeString(chosen);
  EXPECT_EQ(site->shown, 2);
  EXPECT_EQ(site->closed, 2);
  dialog->Release();
}

}  // namespace vba_editor_test
