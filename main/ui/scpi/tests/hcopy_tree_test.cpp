// The hard copy and PROGram commands inside the test process, where the
// program's own lower-case commands (HCOP:capture, HCOP:doprint) and the
// bodies of the MMEMory image and macro-file leaves are reached: a window
// of the UI thread stands for the main window, a spool folder of the home
// for the printer, and a recording VBA host for the macro runtime.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiVar.h"
#include "base/BrellAppEvents.h"
#include "base/BrellEventHost.h"
#include "base/ProgramContext.h"
#include "base/StatusLine.h"
#include "fixture.h"
#include "gdi/image.h"
#include "hardcopy/hcopy.h"
#include "print/print.h"
#include "stx/string.h"
#include "ui/scpi/hcop.h"
#include "ui/scpi/prog.h"
#include "testing/row_names.h"

namespace common_test {
namespace {

using torva_gdi::Image;

LRESULT ScreenProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) { return DefWindowProc(hwnd, msg, w, l); }

// A leaf of the kind the MMEMory image and macro-file leaves are: it
// declares the errors their bodies raise.
class FileLeaf : public ScpiVar_STR {
 public:
  void Init() override {
    for (int n :
         {scpi_errors::kProgramCurrentlyRunning, scpi_errors::kFileNameError, scpi_errors::kFailedToReadFile,
          scpi_errors::kFailedToWriteFile, scpi_errors::kLoadVbaProgramFailed, scpi_errors::kSaveVbaProgramFailed})
      AddErrorNumber(n);
  }
};

class HardCopyTree : public InstrumentTest {
 protected:
  void SetUp() override {
    InstrumentTest::SetUp();
    spool_ = Inst().Home() / "spool";
    std::filesystem::remove_all(spool_);
    // The home is the process's instrument's, kept from case to case: each
    // case starts without the images and files earlier cases left in F:.
    std::filesystem::remove_all(Inst().Home() / "F");
    std::filesystem::create_directories(spool_);
    std::ofstream(spool_ / "printer.conf") << "width=100\nheight=100\ndpi_x=100\ndpi_y=100\n";
    Inst().Run([this] {
      WNDCLASS wc{};
      wc.lpfnWndProc = ScreenProc;
      wc.lpszClassName = "HardCopyTreeScreen";
      RegisterClass(&wc);
      screen_ = CreateWindowEx(0, "HardCopyTreeScreen", "", WS_POPUP | WS_VISIBLE, 0, 0, 20, 10, nullptr, nullptr,
                               nullptr, nullptr);
      BrellContext::Current().hardcopy = std::make_shared<HCopy>();
      BrellContext::Current().hardcopy->SetWindow(screen_);
      torva_print::SetDefaultPrinter(spool_);
      leaf_ = std::make_unique<FileLeaf>();
      leaf_->Init();
    });
  }
  void TearDown() override {
    Inst().Run([this] {
      BrellContext::Current().hardcopy->Abort();
      BrellContext::Current().hardcopy.reset();
      torva_print::SetDefaultPrinter({});
      DestroyWindow(screen_);
      leaf_.reset();
    });
    InstrumentTest::TearDown();
  }

  void Paint(COLORREF color) {
    Inst().Run([&] {
      HDC dc = GetDC(screen_);
      HBRUSH brush = CreateSolidBrush(color);
      const RECT all{0, 0, 20, 10};
      FillRect(dc, &all, brush);
      DeleteObject(brush);
      ReleaseDC(screen_, dc);
    });
  }
  // The error a body raised, 0 for none.
  template <class Body>
  int ErrorOf(Body body) {
    int number = 0;
    Inst().Run([&] {
      try {
        body(*leaf_);
      } catch (const ScpiException& e) {
        number = ScpiErrorNumber(e.code);
      }
    });
    return number;
  }
  int Store(const std::string& name, BrellHcop::ImageSource source) {
    return ErrorOf([&](ScpiItem& leaf) { BrellHcop::StoreScreenImage(leaf, name, source); });
  }
  static Image Read(const std::filesystem::path& png) {
    Image image;
    std::string error;
    EXPECT_TRUE(torva_gdi::ReadPng(png, image, error)) << error;
    return image;
  }
  // The colour of the image of the one job queued, and the job deleted.
  uint32_t PrintedColour() {
    const Image page = Read(spool_ / "1-1.png");
    EXPECT_EQ(Inst().Line("HCOP:ABOR"), "");
    return page.width ? page.At(50, 20) : 0xDEAD;
  }

  std::filesystem::path spool_;
  HWND screen_ = nullptr;
  std::unique_ptr<FileLeaf> leaf_;
};

// HCOP:capture holds the screen as it was: a save or print after a change
// of the screen shows the earlier screen and consumes the capture, so the
// next one shows the screen anew. An image that is saved "now" drops any
// held capture; HCOP:IMAG INV inverts saved and printed images.
TEST_F(HardCopyTree, TheHeldCaptureIsSavedOrPrintedOnce) {
  const std::filesystem::path held = Inst().Home() / "F" / "held.png";
  Paint(RGB(200, 0, 0));
  ASSERT_EQ(Inst().Line("HCOP:capture"), "");
  Paint(RGB(0, 0, 200));
  ASSERT_EQ(Store("F:\\held.png", BrellHcop::ImageSource::Held), 0);
  EXPECT_EQ(Read(held).At(3, 3), 0xC80000u);
  ASSERT_EQ(Store("F:\\held.png", BrellHcop::ImageSource::Held), 0);
  EXPECT_EQ(Read(held).At(3, 3), 0x0000C8u);

  ASSERT_EQ(Inst().Line("HCOP:capture"), "");
  Paint(RGB(0, 200, 0));
  ASSERT_EQ(Store("F:\\now.png", BrellHcop::ImageSource::Now), 0);
  EXPECT_EQ(Read(Inst().Home() / "F" / "now.png").At(3, 3), 0x00C800u);
  ASSERT_EQ(Inst().Line("HCOP:doprint"), "");
  EXPECT_EQ(PrintedColour(), 0x00C800u) << "the save dropped the capture";

  Paint(RGB(200, 0, 0));
  ASSERT_EQ(Inst().Line("HCOP:capture"), "");
  Paint(RGB(0, 0, 200));
  ASSERT_EQ(Inst().Line("HCOP:doprint"), "");
  EXPECT_EQ(PrintedColour(), 0xC80000u);
  ASSERT_EQ(Inst().Line("HCOP:doprint"), "");
  EXPECT_EQ(PrintedColour(), 0x0000C8u);

  ASSERT_EQ(Inst().Line("HCOP:IMAG INV"), "");
  ASSERT_EQ(Inst().Line("HCOP:IMM"), "");
  EXPECT_EQ(PrintedColour(), 0xFFFF37u);
  ASSERT_EQ(Store("F:\\inverted.png", BrellHcop::ImageSource::Now), 0);
  EXPECT_EQ(Read(Inst().Home() / "F" / "inverted.png").At(3, 3), 0xFFFF37u);
  ASSERT_EQ(Inst().Line("HCOP:IMAG NORM"), "");
}

// The screen-image block is the main window's framebuffer.
TEST_F(HardCopyTree, TheScreenBlockIsTheFramebuffer) {
  Paint(RGB(10, 20, 30));
  Image direct;
  Inst().Run([&] {
    HDC dc = GetDC(screen_);
    SetPixel(dc, 4, 2, RGB(255, 255, 0));
    ReleaseDC(screen_, dc);
    direct = torva_gdi::CaptureWindow(screen_);
  });
  Client c = SocketClient();
  ASSERT_TRUE(c.Send("HCOP:SDUM:DATA? PNG\n"));
  const auto head = c.ReadExactly(2);
  ASSERT_TRUE(head && (*head)[0] == '#');
  const auto digits = c.ReadExactly(static_cast<size_t>((*head)[1] - '0'));
  const auto body = c.ReadExactly(std::stoul(*digits) + 1);
  ASSERT_TRUE(body);
  Image image;
  std::string error;
  ASSERT_TRUE(torva_gdi::DecodePng(body->substr(0, body->size() - 1), image, error)) << error;
  EXPECT_EQ(image, direct);
  EXPECT_EQ(image.At(4, 2), 0xFFFF00u);
}

struct StoreCase {
  const char* name;
  int error;
  const char* written;  // the file in the home, or nullptr
};
class ImageNames : public HardCopyTree, public ::testing::WithParamInterface<StoreCase> {};
INSTANTIATE_TEST_SUITE_P(Names, ImageNames,
                         ::testing::Values(StoreCase{"F:\\a.PNG", 0, "F/a.PNG"}, StoreCase{"F:\\b.Bmp", 0, "F/b.Bmp"},
                                           StoreCase{"F:\\a.jpg", -257, nullptr},
                                           StoreCase{"F:\\..\\..\\x.png", -257, nullptr},
                                           StoreCase{"/etc/x.png", -257, nullptr},
                                           StoreCase{"\\\\server\\share\\x.png", -257, nullptr},
                                           StoreCase{"F:\\folder.png", 71, nullptr}), torva::test::RowName());

// A refused name writes nothing; a failed write leaves what was there and
// no partial file.
TEST_P(ImageNames, TheNameDecidesTheFormatAndItsErrors) {
  const StoreCase& c = GetParam();
  std::filesystem::create_directories(Inst().Home() / "F" / "folder.png");
  Paint(RGB(1, 2, 3));
  EXPECT_EQ(Store(c.name, BrellHcop::ImageSource::Now), c.error);
  for (const auto& entry : std::filesystem::directory_iterator(Inst().Home() / "F")) {
    const std::string file = "F/" + entry.path().filename().string();
    if (file == "F/folder.png") EXPECT_TRUE(entry.is_directory());
    else EXPECT_EQ(file, c.written ? c.written : "(none)");
  }
  if (c.written) {
    std::ifstream in(Inst().Home() / c.written, std::ios::binary);
    std::string start(2, '\0');
    in.read(start.data(), 2);
    EXPECT_EQ(start, std::string(c.name).ends_with("PNG") ? "\x89P" : "BM");
  }
  std::filesystem::remove_all(Inst().Home() / "F");
}

// A macro runtime that records what the commands ask of it.
struct RecordingVba : BrellEvent::IVbaHost, BrellEvent::IVbaEventWnd, BrellEvent::IEventHost {
  bool IsRunning() override { return running; }
  void Stop() override { log += "stop;"; }
  std::vector<std::string> ListMacros() override { return macros; }
  int ResolveMacroName(const std::string& module, const std::string& procedure) override {
    log += "resolve " + module + "." + procedure + ";";
    return found;
  }
  bool IsDirty() override { return true; }
  void CloseProject() override { log += "close;"; }
  void NewProject(const std::string& name) override { log += "new " + name + ";"; }
  bool LoadProject(std::istream& file) override {
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    log += "load " + text + ";";
    return accept;
  }
  bool SaveProject(std::ostream& file) override {
    file << "saved project";
    return accept;
  }
  bool ImportFile(const std::wstring& path) override {
    // The instrument's name of the module file: its last part.
    const std::string name = stx::WideToUtf8(path);
    log += "import " + name.substr(name.find_last_of('\\') + 1) + ";";
    return accept;
  }
  void SetProjectFileName(const std::string& name) override { log += "name " + name + ";"; }
  void PostUserLabel(int n) override { log += "label " + std::to_string(n) + ";"; }
  void PostRqs() override {}
  void PostSweepEnd(const std::string&) override {}
  void PostRunMacro(const std::string& module, const std::string& procedure, const ScpiSession*) override {
    log += "run " + module + "." + procedure + ";";
  }
  BrellEvent::IStatusWnd* GetStatusWnd() override { return &status; }
  BrellEvent::IApplicationEvents* GetApplication() override { return nullptr; }
  BrellEvent::IVbaHost* GetVba() override { return this; }
  BrellEvent::IVbaEventWnd* GetVbaWnd() override { return this; }
  void InvalidateView(const char*) override {}
  void UpdateView(const char*) override {}

  BrellEvent::CStatusLine status;
  bool running = false;
  bool accept = true;
  int found = 1;
  std::vector<std::string> macros;
  std::string log;
};

class MacroHost : public HardCopyTree {
 protected:
  void SetUp() override {
    HardCopyTree::SetUp();
    std::filesystem::create_directories(Inst().Home() / "F");
    std::ofstream(Inst().Home() / "F" / "p.vba") << "project bytes";
    std::ofstream(Inst().Home() / "F" / "m.bas") << "module";
    Inst().Run([this] { BrellContext::Current().events = &vba_; });
  }
  void TearDown() override {
    Inst().Run([this] {
      vba_.running = false;
      BrellEvent::SetProgramRunning(false);
      BrellEvent::SetEventEnable(false);
      BrellContext::Current().events = nullptr;
    });
    std::filesystem::remove_all(Inst().Home() / "F");
    HardCopyTree::TearDown();
  }
  int Load(const std::string& name) {
    return ErrorOf([&](ScpiItem& leaf) { BrellProg::LoadProgramFile(leaf, name); });
  }
  int Save(const std::string& name) {
    return ErrorOf([&](ScpiItem& leaf) { BrellProg::StoreProgramFile(leaf, name); });
  }
  std::string Path() { return Inst().Line("PROG:SEL:path?"); }
  RecordingVba vba_;
};

// A project load the runtime refuses keeps the loaded project and the
// program path; a module import never changes the path.
TEST_F(MacroHost, ProjectFilesLoadIntoTheRuntime) {
  const std::string untouched = Path();
  EXPECT_EQ(Load("F:\\p.txt"), -257);
  EXPECT_EQ(Load("\\\\host\\p.vba"), -257);
  EXPECT_EQ(Load("F:\\missing.vba"), 70);
  vba_.accept = false;
  EXPECT_EQ(Load("F:\\p.vba"), 77);
  EXPECT_EQ(Load("F:\\m.bas"), 77);
  EXPECT_EQ(vba_.log, "load project bytes;import m.bas;");
  EXPECT_EQ(Path(), untouched);
  vba_.accept = true;
  vba_.log.clear();
  std::filesystem::rename(Inst().Home() / "F" / "p.vba", Inst().Home() / "F" / "P.VBA");
  EXPECT_EQ(Load("F:\\P.VBA"), 0);
  EXPECT_EQ(Load("F:\\m.bas"), 0);
  EXPECT_EQ(vba_.log, "load project bytes;name p.vba;import m.bas;");
  EXPECT_EQ(Path(), "\"F:\\P.VBA\"\n");
  vba_.running = true;
  EXPECT_EQ(Load("F:\\P.VBA"), -284);
  Inst().Run([this] {
    vba_.running = false;
    BrellEvent::SetProgramRunning(false);
    BrellContext::Current().events = nullptr;
  });
  EXPECT_EQ(Load("F:\\P.VBA"), 77) << "no runtime";
  EXPECT_EQ(Save("F:\\q.vba"), 78) << "no runtime";
}

TEST_F(MacroHost, AProjectSavedIsWrittenWhole) {
  const std::filesystem::path file = Inst().Home() / "F" / "q.vba";
  EXPECT_EQ(Save("F:\\q.bas"), -257);
  vba_.accept = false;
  EXPECT_EQ(Save("F:\\q.vba"), 78);
  EXPECT_FALSE(std::filesystem::exists(file));
  vba_.accept = true;
  EXPECT_EQ(Save("F:\\q.vba"), 0);
  std::ifstream in(file);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "saved project");
  EXPECT_EQ(Path(), "\"F:\\q.vba\"\n");
}

// Selecting, running and stopping a macro, the user keys and the list of
// macros, with a runtime that holds a project.
TEST_F(MacroHost, MacrosRunThroughTheRuntime) {
  vba_.macros = {"Module1.Main", "Module1.Other"};
  EXPECT_EQ(Inst().Line("PROG:CAT?"), "\"Module1.Main,Module1.Other\"\n");
  EXPECT_EQ(Inst().Line("PROG:SEL:dirty?"), "ON\n");
  EXPECT_EQ(Inst().Line("PROG:SEL:NAME \"x.Module1.Main\""), "");
  EXPECT_EQ(Inst().Line("PROG:SEL:STAT RUN"), "");
  vba_.found = 2;
  EXPECT_EQ(Inst().Line("PROG:SEL:STAT RUN"),
            "error " + std::to_string(ScpiErrorCode(scpi_errors::kProgramRuntimeError)));
  EXPECT_EQ(vba_.log, "resolve Module1.Main;run Module1.Main;resolve Module1.Main;");
  vba_.running = true;
  EXPECT_EQ(Inst().Line("PROG:SEL:STAT?"), "RUN\n");
  EXPECT_EQ(Inst().Line("PROG:SEL:STAT RUN"),
            "error " + std::to_string(ScpiErrorCode(scpi_errors::kProgramCurrentlyRunning)));
  EXPECT_EQ(Inst().Line("PROG:SEL:STAT STOP"), "error 90");
  vba_.log.clear();
  EXPECT_EQ(Inst().Line("PROG:SKEY:ITEM3:ENAB ON"), "");
  EXPECT_EQ(Inst().Line("PROG:SKEY:ITEM3:IMM"), "error 91") << "events off";
  EXPECT_EQ(Inst().Line("PROG:COM:EVEN ON"), "");
  EXPECT_EQ(Inst().Line("PROG:SKEY:ITEM3:IMM"), "");
  EXPECT_EQ(Inst().Line("PROG:SKEY:ITEM2:IMM"), "error 91") << "item off";
  EXPECT_EQ(vba_.log, "label 3;");
  EXPECT_EQ(Inst().Line("PROG:SEL:reset"), "");
  EXPECT_EQ(vba_.log, "label 3;close;new Torva;");
  EXPECT_EQ(Path(), "\"untitled.vba\"\n");
  EXPECT_EQ(Inst().Line("PROG:SKEY:ITEM3:ENAB OFF"), "");
  EXPECT_EQ(Inst().Line("PROG:SEL:NAME \"Torva.Module1.Main\""), "");
}

}  // namespace
}  // namespace common_test
