// A project of the stand-in runtime through the host's project side: new
// projects, project files written and read whole, module imports, the
// list of macros, and running one with the host's event sink connected.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "com/typeinfo.h"
#include "testing/temp_home.h"
#include "vba/VbaHost.h"
#include "vba/VbaProject.h"
#include "vba/host/apc.h"
#include "vba/host/runtime.h"
#include "vba/host/storage.h"

namespace {

using brell_vba::VbaProject;

class Recorder final : public brell_vba::IBrellVbaHostCallback {
 public:
  void OnProgramStarted() override { log.push_back("started"); }
  void OnProgramStopped() override { log.push_back("stopped"); }
  std::vector<std::string> log;
};

// The runtime made as a program makes it: its classes registered, created
// by class id and opened by the host.
class Projects : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_EQ(compat_vba::RegisterRuntimeClasses(cookies), S_OK);
    ASSERT_EQ(CoCreateInstance(compat_vba::CLSID_ApcRuntime, nullptr, CLSCTX_INPROC_SERVER,
                               compat_vba::IID_IApcRuntime, reinterpret_cast<void**>(&runtime)),
              S_OK);
    state.hostCallback = &recorder;
    ASSERT_EQ(host.Open(runtime, nullptr, "Torva", nullptr, 1033), S_OK);
  }
  void TearDown() override {
    project.Close();
    host.Close();
    runtime->Release();
    compat_vba::RevokeRuntimeClasses(cookies);
    CoUninitialize();
  }

  std::string Save(VbaProject& p) {
    std::ostringstream out;
    EXPECT_EQ(p.SaveProject(out), S_OK);
    return out.str();
  }
  void WriteFile(const std::string& name, const std::string& text) { std::ofstream(home / name) << text; }

  torva::test::TempHome home;
  DWORD cookies[2] = {};
  compat_vba::IApcRuntime* runtime = nullptr;
  Recorder recorder;
  brell_vba::VbaRunState state;
  brell_vba::VbaHost host{state};
  std::vector<std::string> reported;
  VbaProject project{[this](const std::string& text) { reported.push_back(text); }};
};

TEST_F(Projects, ANewProjectHoldsMainInModule1AndCountsAsSaved) {
  ASSERT_EQ(project.NewProject(*runtime, "Torva"), S_OK);
  EXPECT_EQ(project.ListMacros(), (std::vector<std::string>{"Torva.Module1.Main"}));
  EXPECT_FALSE(project.IsDirty());
  EXPECT_EQ(project.NewProject(*runtime, "Again"), E_FAIL);  // one project at a time
  EXPECT_EQ(project.Run("MODULE1", "MAIN"), S_OK);           // its two comment lines run
  EXPECT_EQ(recorder.log, (std::vector<std::string>{"started", "stopped"}));
  EXPECT_FALSE(state.running);
}

TEST_F(Projects, ImportsAddOneModuleEachAndMakeTheProjectDirty) {
  ASSERT_EQ(project.NewProject(*runtime, "Torva"), S_OK);
  WriteFile("Demo.bas", "Attribute VB_Name = \"Demo\"\nSub Hello()\nEnd Sub\nPrivate Sub Hidden()\nEnd Sub\n");
  WriteFile("Form.frm", "");
  WriteFile("Klass.cls", "");
  EXPECT_EQ(project.ImportFile("\\Demo.bas"), S_OK);
  EXPECT_TRUE(project.IsDirty());
  EXPECT_EQ(project.ImportFile("\\Demo.bas"), S_OK);
  EXPECT_TRUE(FAILED(project.ImportFile("\\Klass.cls")));
  EXPECT_TRUE(FAILED(project.ImportFile("\\Form.frm")));
  EXPECT_TRUE(FAILED(project.ImportFile("\\Missing.bas")));
  EXPECT_EQ(project.ListMacros(),
            (std::vector<std::string>{"Torva.Module1.Main", "Torva.Demo.Hello", "Torva.Demo1.Hello"}));
}

TEST_F(Projects, SavedBytesLoadBackTheSameMacrosAndSources) {
  ASSERT_EQ(project.NewProject(*runtime, "Torva"), S_OK);
  WriteFile("Demo.bas", "Sub Hello()\n x = \"text with \"\"quotes\"\"\"\nEnd Sub\n");
  ASSERT_EQ(project.ImportFile("\\Demo.bas"), S_OK);
  const std::string bytes = Save(project);
  EXPECT_FALSE(project.IsDirty());
  const std::vector<std::string> macros = project.ListMacros();
  project.Close();
  std::istringstream in(bytes);
  ASSERT_EQ(project.LoadProject(*runtime, in), S_OK);
  EXPECT_EQ(project.ListMacros(), macros);
  EXPECT_FALSE(project.IsDirty());
  EXPECT_EQ(Save(project), bytes);  // the same sources in the same order
}

// A refused file changes nothing that was loaded.
TEST_F(Projects, GarbageAndTruncatedFilesAreRefused) {
  ASSERT_EQ(project.NewProject(*runtime, "Torva"), S_OK);
  const std::string bytes = Save(project);
  for (const std::string& file : {std::string("not a project at all"), bytes.substr(0, bytes.size() - 3),
                                  bytes + "trailing", std::string()}) {
    VbaProject other;
    std::istringstream in(file);
    EXPECT_TRUE(FAILED(other.LoadProject(*runtime, in)));
    EXPECT_FALSE(other.IsLoaded());
  }
  std::istringstream again(bytes);
  EXPECT_EQ(project.LoadProject(*runtime, again), E_FAIL);  // one is loaded already
  EXPECT_EQ(project.ListMacros(), (std::vector<std::string>{"Torva.Module1.Main"}));
}

// A file whose module does not compile is refused, naming the module and
// line where the host reports; a module import likewise, and the project
// keeps what it had.
TEST_F(Projects, ModulesThatDoNotCompileAreRefused) {
  ASSERT_EQ(project.NewProject(*runtime, "Torva"), S_OK);
  std::string bytes = Save(project);
  const size_t at = bytes.find("'MsgBox");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 7, "x = = 1");  // the same length: the file stays whole
  VbaProject other{[this](const std::string& text) { reported.push_back(text); }};
  std::istringstream in(bytes);
  EXPECT_EQ(other.LoadProject(*runtime, in), DISP_E_EXCEPTION);
  EXPECT_FALSE(other.IsLoaded());
  WriteFile("Bad.bas", "Sub Bad()\n  If 1 Then\nEnd Sub\n");
  EXPECT_EQ(project.ImportFile("\\Bad.bas"), DISP_E_EXCEPTION);
  EXPECT_EQ(reported, (std::vector<std::string>{"Load VBA program failed: Syntax error (line 3) in Module1",
                                                "Load VBA program failed: Syntax error (line 3) in Bad"}));
  EXPECT_EQ(project.ListMacros(), (std::vector<std::string>{"Torva.Module1.Main"}));
  EXPECT_FALSE(project.IsDirty());
}

TEST_F(Projects, AFileAboveTheLimitIsRefusedUnread) {
  std::istringstream in(std::string(compat_vba::kMaxProjectFileBytes + 1, 'x'));
  EXPECT_EQ(project.LoadProject(*runtime, in), compat_vba::STG_E_DOCFILETOOLARGE);
  EXPECT_EQ(in.tellg(), 0);
  EXPECT_FALSE(project.IsLoaded());
}

// A storage that cannot give its sub-storage for writing still loads.
TEST_F(Projects, ASubStorageThatCannotBeWrittenIsLoadedReadOnly) {
  ASSERT_EQ(project.NewProject(*runtime, "Torva"), S_OK);
  const std::string bytes = Save(project);
  compat_vba::IApcStorageFactory* factory = nullptr;
  ASSERT_EQ(compat_vba::CreateStorageObject(compat_vba::IID_IApcStorageFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
  VARIANT image;
  VariantInit(&image);
  image.vt = VT_ARRAY | VT_UI1;
  image.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  void* data = nullptr;
  SafeArrayAccessData(image.parray, &data);
  std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
  SafeArrayUnaccessData(image.parray);
  compat_vba::IStorage* readOnly = nullptr;
  ASSERT_EQ(factory->OpenOverBytes(&image, compat_vba::STGM_READ, &readOnly), S_OK);
  compat_vba::IApcProjects* projects = nullptr;
  compat_vba::IApcProject* opened = nullptr;
  ASSERT_EQ(runtime->get_Projects(&projects), S_OK);
  ASSERT_EQ(projects->Open(readOnly, 0, &opened), S_OK);
  VbaProject other;
  ASSERT_EQ(other.Connect(opened), S_OK);
  EXPECT_EQ(other.Load(readOnly), S_OK);
  EXPECT_EQ(other.ListMacros(), (std::vector<std::string>{"Torva.Module1.Main"}));
  EXPECT_EQ(other.Load(readOnly), compat_vba::CO_E_ALREADYINITIALIZED);
  EXPECT_TRUE(FAILED(other.Save(nullptr)));  // it cannot be written back
  for (IUnknown* p : std::initializer_list<IUnknown*>{opened, projects, readOnly, factory}) p->Release();
  VariantClear(&image);
}

// An error the macro does not trap ends it and is reported with its
// number, text, procedure and line.
TEST_F(Projects, AnUntrappedErrorIsReportedWithWhereItHappened) {
  ASSERT_EQ(project.NewProject(*runtime, "Torva"), S_OK);
  WriteFile("Calc.bas", "Sub Go()\n Dim n As Long\n n = 1\n n = n / 0\nEnd Sub\n");
  ASSERT_EQ(project.ImportFile("\\Calc.bas"), S_OK);
  EXPECT_EQ(project.Run("Calc", "Go"), DISP_E_EXCEPTION);
  EXPECT_EQ(reported, (std::vector<std::string>{"Macro: Run-time error '11': Division by zero in Calc.Go, line 4"}));
  EXPECT_FALSE(state.running);
}

}  // namespace
