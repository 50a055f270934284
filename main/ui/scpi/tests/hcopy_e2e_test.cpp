// The real program's screen images, prints and PROGram commands over its
// raw socket: one torva -s for the suite, its default printer the spool
// folder "spool" of its home.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "gdi/image.h"
#include "testing/png_reference.h"
#include "testing/program_fixtures.h"
#include "testing/program_screen.h"
#include "testing/row_names.h"

namespace {

using torva_gdi::Image;

class HcopyProgram : public torva::test::ProgramSuite {
 protected:
  static void SetUpTestSuite() {
    // Nothing measures, so the screen stands still between queries.
    StartProgram({"socket_stat=1", "printer=spool"}, {"*RST;*OPC?"});
  }
  void SetUp() override {
    ProgramSuite::SetUp();
    if (HasFatalFailure()) return;
    spool_ = Home() / "spool";
    std::filesystem::remove_all(spool_);
    std::filesystem::create_directories(spool_);
    Conf("width=4000\nheight=3000\ndpi_x=300\ndpi_y=300\n");
    // The status line's clock shows the minute: a case that compares two
    // screens taken apart would fail whenever the minute turns between
    // them. A case's own *RST turns it on again, so every case starts off.
    ASSERT_EQ(ErrorOf("DISP:CLOC OFF"), "+0");
  }
  void TearDown() override {
    ProgramSuite::TearDown();
    EXPECT_EQ(Ask("HCOP:IMAG NORM;:HCOP:ABOR;*OPC?"), "+1");
  }

  void Conf(const std::string& text) { std::ofstream(spool_ / "printer.conf") << text; }
  Image Screen(const std::string& format) { return torva::test::ProgramScreen(c_, format); }
  Image SettledScreen() { return torva::test::SettledProgramScreen(c_); }
  // The screen image of that format is the settled one; when not, both go
  // to the test's folder as <format>.actual.png and <format>.settled.png.
  void ExpectSettledScreen(const std::string& format, const Image& settled) {
    const Image actual = Screen(format);
    if (actual == settled) return;
    std::string error;
    torva_gdi::WritePng(actual, format + ".actual.png", error);
    torva_gdi::WritePng(settled, format + ".settled.png", error);
    ADD_FAILURE() << format << " is not the settled screen: " << torva::test::ImageDifference(actual, settled)
                  << "; both are in the test's folder as " << format << ".actual.png and " << format
                  << ".settled.png" << error;
  }
  // The queued job tickets of the spool folder.
  std::vector<std::string> Jobs() {
    std::vector<std::string> jobs;
    for (const auto& entry : std::filesystem::directory_iterator(spool_))
      if (entry.path().extension() == ".job") jobs.push_back(entry.path().filename().string());
    std::sort(jobs.begin(), jobs.end());
    return jobs;
  }
  // The page of the only queued job.
  Image PrintedPage() {
    const std::vector<std::string> jobs = Jobs();
    Image page;
    std::string error;
    if (jobs.size() != 1) return (ADD_FAILURE() << jobs.size() << " jobs queued", page);
    const std::string stem = jobs[0].substr(0, jobs[0].size() - 4);
    EXPECT_TRUE(torva_gdi::ReadPng(spool_ / (stem + "-1.png"), page, error)) << error;
    return page;
  }

  std::filesystem::path spool_;
};

// Every format shows the same screen, the main window's framebuffer; the
// block is never inverted. The soft keys' shaded buttons are hidden: the
// rest of the screen has few enough colours for GIF's palette to hold it
// exactly.
TEST_F(HcopyProgram, ScreenImagesInEveryFormatShowTheScreen) {
  ASSERT_EQ(ErrorOf("DISP:SKEY:STAT OFF"), "+0");
  const Image png = SettledScreen();
  ASSERT_GT(png.width, 0);
  // The program's opening size: the instrument screen at 125 %.
  EXPECT_EQ(png.width, 800);
  EXPECT_EQ(png.height, 600);
  ExpectSettledScreen("BMP", png);
  ExpectSettledScreen("GIF", png);
  EXPECT_EQ(ErrorOf("HCOP:IMAG INV"), "+0");
  ExpectSettledScreen("PNG", png);
  EXPECT_EQ(Ask("HCOP:IMAG?"), "INV");
  EXPECT_EQ(ErrorOf("HCOP:SDUM:DATA? JPG"), "-224");
  EXPECT_EQ(ErrorOf("DISP:SKEY:STAT ON"), "+0");
}

// On a page 4000 pixels wide the screen is printed 3200 pixels wide from
// x 320 and y 300, its aspect kept, the rest of the page white; INVert
// prints the complement.
TEST_F(HcopyProgram, APrintPlacesTheScreenOnThePage) {
  for (const bool invert : {false, true}) {
    SCOPED_TRACE(invert ? "INVert" : "NORMal");
    const Image screen = SettledScreen();
    ASSERT_GT(screen.width, 0);
    ASSERT_EQ(ErrorOf(invert ? "HCOP:IMAG INV" : "HCOP:IMAG NORM"), "+0");
    ASSERT_EQ(ErrorOf("HCOP:IMM"), "+0");
    const Image page = PrintedPage();
    ASSERT_EQ(page.width, 4000);
    ASSERT_EQ(page.height, 3000);
    const int bottom = 300 + 3200 * screen.height / screen.width;
    int wrong = 0;
    for (int y = 0; y < 3000; y += 7)
      for (int x = 0; x < 4000; x += 7) {
        uint32_t want = 0xFFFFFF;
        if (x >= 320 && x < 3520 && y >= 300 && y < bottom) {
          want = screen.At((x - 320) * screen.width / 3200, (y - 300) * screen.height / (bottom - 300));
          if (invert) want = ~want & 0xFFFFFF;
        }
        wrong += page.At(x, y) != want;
      }
    EXPECT_EQ(wrong, 0);
    ASSERT_EQ(ErrorOf("HCOP:ABOR"), "+0");
    EXPECT_TRUE(Jobs().empty());
  }
}

// A busy or faulty printer refuses the print with 40 before anything is
// printed; the abort deletes only the instrument's own jobs.
TEST_F(HcopyProgram, ABusyPrinterRefusesThePrint) {
  struct Case {
    const char* what;
    void (*setUp)(const std::filesystem::path& spool);
  };
  const Case cases[] = {
      {"no printer folder", [](const std::filesystem::path& spool) { std::filesystem::remove_all(spool); }},
      {"offline", [](const std::filesystem::path& spool) { std::ofstream(spool / "printer.conf") << "status=0x80\n"; }},
      {"another program's job",
       [](const std::filesystem::path& spool) { std::ofstream(spool / "7.job") << "document=x\nowner=else\n"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::create_directories(spool_);
    Conf("width=200\nheight=200\n");
    c.setUp(spool_);
    const size_t before = std::filesystem::exists(spool_) ? Jobs().size() : 0;
    EXPECT_EQ(ErrorOf("HCOP:IMM"), "+40");
    EXPECT_EQ(ErrorOf("HCOP:ABOR"), "+0");
    if (std::filesystem::exists(spool_)) {
      EXPECT_EQ(Jobs().size(), before);
    }
    std::filesystem::remove_all(spool_);
  }
  // The instrument's own queued job also makes the printer busy, until
  // HCOP:ABOR deletes it.
  std::filesystem::create_directories(spool_);
  Conf("width=200\nheight=200\n");
  EXPECT_EQ(ErrorOf("HCOP:IMM"), "+0");
  EXPECT_EQ(ErrorOf("HCOP:IMM"), "+40");
  std::ofstream(spool_ / "9.job") << "document=x\nowner=else\n";
  EXPECT_EQ(ErrorOf("HCOP:ABOR"), "+0");
  EXPECT_EQ(Jobs(), std::vector<std::string>{"9.job"});
}

// A program of its own, so that no message of another test shows on its
// status line.
class ProgramScreen : public HcopyProgram {};

// The program's own screen after a reset, fetched as PNG, matches its
// reference pixel for pixel. The other cases sweep SP, whose trace a reset
// keeps: the screen is that of a program of the case's own.
TEST_F(ProgramScreen, TheWholeScreenMatchesItsReference) {
  const Image screen = torva::test::FreshReferenceScreen({"socket_stat=1", "printer=spool"});
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(torva::test::CompareWithReferencePng(screen, HCOPY_REFERENCE_DIR, HCOPY_OUTPUT_DIR, "torva_screen"), "");
}

// The soft-key column's title bar: the top rows of its right-hand part,
// at the screen's right edge.
Image SoftkeyTitle(const Image& screen) {
  constexpr int kTop = 0, kWidth = 140, kHeight = 30;
  const int kLeft = screen.width - kWidth;
  Image title;
  if (screen.width < kLeft + kWidth || screen.height < kTop + kHeight) return (ADD_FAILURE() << "screen too small", title);
  title.width = kWidth;
  title.height = kHeight;
  for (int y = kTop; y < kTop + kHeight; ++y)
    for (int x = kLeft; x < kLeft + kWidth; ++x) title.pixels.push_back(screen.At(x, y));
  return title;
}

// The soft-key column shows the tree of the active graph window's mode:
// "SP Menu" once the SP window is active, "PN Menu" again after the PN
// window; the instrument that sweeps (TRIG:MODE) does not move it.
TEST_F(ProgramScreen, TheSoftkeyColumnFollowsTheActiveWindow) {
  ASSERT_EQ(Ask("DIAG:DUMM:NOIS:STAT OFF;*RST;:DISP:CLOC OFF;*OPC?"), "+1");
  Image reference;
  std::string error;
  ASSERT_TRUE(torva_gdi::ReadPng(std::filesystem::path(HCOPY_REFERENCE_DIR) / "torva_screen.png", reference, error))
      << error;
  const Image pn = SoftkeyTitle(reference);  // "PN Menu", as the program starts
  EXPECT_TRUE(SoftkeyTitle(SettledScreen()) == pn);
  ASSERT_EQ(Ask(":DISP:WIND:ACT SP1;*OPC?"), "+1");
  const Image sp = SoftkeyTitle(SettledScreen());
  EXPECT_EQ(torva::test::CompareWithReferencePng(sp, HCOPY_REFERENCE_DIR, HCOPY_OUTPUT_DIR, "softkey_title_sp"), "");
  ASSERT_EQ(Ask(":TRIG:MODE FP1;*OPC?"), "+1");
  EXPECT_TRUE(SoftkeyTitle(SettledScreen()) == sp);
  ASSERT_EQ(Ask(":DISP:WIND:ACT PN1;*OPC?"), "+1");
  EXPECT_TRUE(SoftkeyTitle(SettledScreen()) == pn);
  ASSERT_EQ(Ask("*RST;*OPC?"), "+1");
}

// With display updating off nothing repaints: with the simulator's noise
// on, screens a sweep apart stay equal until updating is on again.
TEST_F(ProgramScreen, WithDisplayUpdatingOffASweepRepaintsNothing) {
  ASSERT_EQ(Ask("*RST;:TRIG:MODE SP1;:INIT:SP:CONT OFF;:TRIG:SOPC ON;:DISP:CLOC OFF;*OPC?"), "+1");
  ASSERT_EQ(Ask("CALC:SP1:TRAC1:MARK1:STAT ON;:DIAG:DUMM:NOIS:STAT ON;:INIT:SP:IMM;*OPC?"), "+1");
  ASSERT_EQ(Ask("DISP:ENAB OFF;*OPC?"), "+1");
  const Image off = SettledScreen();
  for (int sweep = 0; sweep < 2; ++sweep) {
    ASSERT_EQ(Ask("INIT:SP:IMM;*OPC?"), "+1");
    EXPECT_TRUE(SettledScreen() == off) << "sweep " << sweep << " repainted with updating off";
  }
  ASSERT_EQ(Ask("DISP:ENAB ON;:INIT:SP:IMM;*OPC?"), "+1");
  EXPECT_FALSE(SettledScreen() == off) << "updating on again repaints";
  ASSERT_EQ(Ask("DIAG:DUMM:NOIS:STAT OFF;*RST;*OPC?"), "+1");
}

// The frame of the graph: the box of the colour that draws the most pixels
// in long vertical lines one pixel wide (the graticule's lines).
RECT GraphFrame(const Image& image) {
  std::map<uint32_t, int> inRuns;
  auto forEachRun = [&](auto&& visit) {
    for (int x = 0; x < image.width; ++x)
      for (int y = 0; y < image.height;) {
        int end = y;
        while (end < image.height && image.At(x, end) == image.At(x, y)) ++end;
        const uint32_t c = image.At(x, y);
        const bool line = x > 0 && x + 1 < image.width && image.At(x - 1, y) != c && image.At(x + 1, y) != c;
        if (end - y >= image.height / 3 && c != 0 && line) visit(x, y, end);
        y = end;
      }
  };
  forEachRun([&](int x, int y, int end) { inRuns[image.At(x, y)] += end - y; });
  uint32_t grid = 0;
  int most = 0;
  for (const auto& [color, count] : inRuns)
    if (count > most) most = count, grid = color;
  RECT box{image.width, image.height, 0, 0};
  forEachRun([&](int x, int y, int end) {
    if (image.At(x, y) != grid) return;
    box = RECT{std::min<LONG>(box.left, x), std::min<LONG>(box.top, y), std::max<LONG>(box.right, x + 1),
               std::max<LONG>(box.bottom, end)};
  });
  return box;
}

// Each sweep repaints its window: with the simulator's noise on, two
// screens a sweep apart differ, and only inside the graph (the marker's
// read-out follows the noise); without noise they are equal.
TEST_F(ProgramScreen, ASweepRepaintsTheGraphOnly) {
  ASSERT_EQ(Ask("*RST;:TRIG:MODE SP1;:INIT:SP:CONT OFF;:TRIG:SOPC ON;*OPC?"), "+1");
  // The spectrum window alone, so that its graph is the screen's largest;
  // no clock ticking on the status line between the two pictures.
  ASSERT_EQ(Ask(":DISP:CLOC OFF;:DISP:PN1:STAT OFF;:DISP:FP1:STAT OFF;:DISP:TR1:STAT OFF;:DISP:AM1:STAT OFF;:DISP:BB1:STAT OFF;*OPC?"),
            "+1");
  ASSERT_EQ(Ask("CALC:SP1:TRAC1:MARK1:STAT ON;*OPC?"), "+1");
  for (const bool noise : {true, false}) {
    SCOPED_TRACE(noise ? "noise on" : "noise off");
    // The first sweep after the switch may still carry data made before it.
    ASSERT_EQ(Ask(std::string("DIAG:DUMM:NOIS:STAT ") + (noise ? "ON" : "OFF") + ";:INIT:SP:IMM;*OPC?"), "+1");
    ASSERT_EQ(Ask("INIT:SP:IMM;*OPC?"), "+1");
    const Image first = SettledScreen();
    ASSERT_EQ(Ask("INIT:SP:IMM;*OPC?"), "+1");
    const Image second = SettledScreen();
    ASSERT_EQ(first.width, second.width);
    RECT frame = GraphFrame(first);
    ASSERT_GT(frame.right - frame.left, first.width / 3);
    // Marker symbols and the ends of the trace are drawn over the margin
    // around the graticule's inner lines (which grows with the screen's
    // magnification); the Y labels and the strips below stay outside.
    const double zoom = first.width / 640.0;
    frame.left -= static_cast<LONG>(20 * zoom);
    frame.right += static_cast<LONG>(16 * zoom);
    frame.top -= static_cast<LONG>(8 * zoom);
    frame.bottom += static_cast<LONG>(8 * zoom);
    int inside = 0, outside = 0;
    RECT out{first.width, first.height, 0, 0};
    for (int y = 0; y < first.height; ++y)
      for (int x = 0; x < first.width; ++x) {
        if (first.At(x, y) == second.At(x, y)) continue;
        const bool in = x >= frame.left && x < frame.right && y >= frame.top && y < frame.bottom;
        ++(in ? inside : outside);
        if (!in) out = RECT{std::min<LONG>(out.left, x), std::min<LONG>(out.top, y), std::max<LONG>(out.right, x + 1),
                            std::max<LONG>(out.bottom, y + 1)};
      }
    EXPECT_EQ(outside, 0) << "changed outside the graph (" << frame.left << "," << frame.top << ")-(" << frame.right
                          << "," << frame.bottom << "): (" << out.left << "," << out.top << ")-(" << out.right << ","
                          << out.bottom << ")";
    if (noise) {
      EXPECT_GT(inside, 0);
    } else {
      EXPECT_EQ(inside, 0);
    }
  }
  ASSERT_EQ(Ask("*RST;*OPC?"), "+1");
}

// At its start the program deletes its own jobs from the printer (a job
// left by its last run) and leaves those of others; it makes the data
// drive F.
TEST(HcopyStart, TheStartPurgesOnlyTheInstrumentsOwnJobs) {
  torva::test::TempFolder home;
  const std::filesystem::path spool = home.Path() / "spool";
  std::filesystem::create_directories(spool);
  std::ofstream(spool / "3.job") << "document=Maxtrel Printer Job\nowner=" << home.Path().string() << "\npages=1\n";
  std::ofstream(spool / "3-1.png") << "page";
  std::ofstream(spool / "4.job") << "document=Letter\nowner=someone\npages=1\n";
  ASSERT_TRUE(torva::test::WriteSettings(home.Path(), {"printer=spool"}));
  auto program = torva::test::LaunchSimulation(home.Path(), torva::test::kFreeLanPorts);
  ASSERT_TRUE(program->WaitForError("torva: display:", torva::test::kStartLimit)) << program->Errors();
  EXPECT_FALSE(std::filesystem::exists(spool / "3.job"));
  EXPECT_FALSE(std::filesystem::exists(spool / "3-1.png"));
  EXPECT_TRUE(std::filesystem::exists(spool / "4.job"));
  EXPECT_TRUE(std::filesystem::is_directory(home.Path() / "F"));
  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitExit(torva::test::kEndLimit), 0);
}

// A home that names the spool folder as its printer and has no such
// folder yet: the program makes it, and the first print goes there.
TEST(HcopyStart, AFreshHomesPrinterFolderIsMadeAndPrintedInto) {
  torva::test::SimulatedInstrument torva({"socket_stat=1", "printer=spool"});
  ASSERT_GT(torva.Port(), 0) << torva.Problem();
  const std::filesystem::path spool = torva.Home() / "spool";
  EXPECT_TRUE(std::filesystem::is_directory(spool));
  torva::test::ScpiClient client(torva.Port());
  EXPECT_EQ(client.Ask(":HCOP:IMM;*OPC?"), "+1");
  EXPECT_EQ(client.NextError(), "+0,\"No error\"");
  EXPECT_TRUE(std::filesystem::exists(spool / "1.job"));
  EXPECT_TRUE(std::filesystem::exists(spool / "1-1.png"));
  EXPECT_EQ(torva.Stop(), 0);
}

struct ProgCase {
  const char* command;
  const char* query;  // nullptr: none
  const char* answer;
  const char* error;
};

// The PROGram values the rows write, in the order they are put back: the
// run stopped before the selection changes, a count before its data.
constexpr const char* kRowSettings[] = {
    "PROG:SEL:STAT", "PROG:SEL:NAME", "PROG:VAR:INT3",
    "PROG:VAR:ARR2:POIN", "PROG:VAR:ARR4:POIN", "PROG:VAR:ARR4:DATA",
    "PROG:VAR:ARR5:POIN", "PROG:VAR:ARR5:DATA", "PROG:SKEY:ITEM3:LAB",
    "PROG:SKEY:ITEM3:ENAB", "PROG:COM:EVEN",
};

// The PROGram values are never preset, so a row's writes last as long as
// the suite's program: the values the start-up project has are read once,
// and every row starts from them.
class ProgramRows : public HcopyProgram, public ::testing::WithParamInterface<ProgCase> {
 protected:
  static void SetUpTestSuite() {
    HcopyProgram::SetUpTestSuite();
    startUp_.clear();
    if (Port() <= 0) return;
    torva::test::ScpiClient c(Port());
    for (const char* setting : kRowSettings) startUp_.push_back(c.Ask(std::string(setting) + "?"));
  }
  void SetUp() override {
    HcopyProgram::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(startUp_.size(), std::size(kRowSettings));
    for (size_t i = 0; i < startUp_.size(); ++i)
      ASSERT_EQ(ErrorOf(std::string(kRowSettings[i]) + " " + startUp_[i]), "+0") << kRowSettings[i];
  }

 private:
  static inline std::vector<std::string> startUp_;
};

// With the start-up's new project: its one macro is listed, a RUN of it
// reads RUN from the moment it is accepted, stopping succeeds; the values
// stay in the tree.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProgramRows,
    ::testing::Values(ProgCase{"", "PROG:CAT?", "\"Torva.Module1.Main\"", "+0"},
                      ProgCase{"", "PROG:SEL:NAME?", "\"Torva.Module1.Main\"", "+0"},
                      ProgCase{"", "PROG:SEL:STAT RUN;STAT?", "RUN", "+0"},
                      ProgCase{"PROG:SEL:NAME \"Module1.Main\";STAT RUN", "PROG:SEL:NAME?", "\"Module1.Main\"",
                               "-282"},
                      ProgCase{"PROG:SEL:STAT STOP", "PROG:SEL:STAT?", "STOP", "+0"},
                      ProgCase{"PROG:VAR:INT3 70000", "PROG:VAR:INT3?", "+0", "-222"},
                      ProgCase{"PROG:VAR:INT3 -65536", "PROG:VAR:INT3?", "-65536", "+0"},
                      ProgCase{"PROG:VAR:ARR2:POIN 1", "PROG:VAR:ARR2:POIN?", "+2", "+0"},
                      ProgCase{"PROG:VAR:ARR2:POIN 5000", "PROG:VAR:ARR2:POIN?", "+1601", "+0"},
                      ProgCase{"PROG:VAR:ARR4:POIN 3;DATA 1.5,2,-3", "PROG:VAR:ARR4:DATA?", "+1.50000000000E+000,+2.00000000000E+000,-3.00000000000E+000", "+0"},
                      ProgCase{"PROG:VAR:ARR5:POIN 3;DATA 1,2", "PROG:VAR:ARR5:POIN?", "+3", "-109"},
                      ProgCase{"", "PROG:SKEY:ITEM3:LAB?", "\"User Label 3\"", "+0"},
                      ProgCase{"PROG:SKEY:ITEM3:LAB \"1234567890123456789012345678901\"", nullptr, "", "-223"},
                      ProgCase{"PROG:SKEY:ITEM3:ENAB ON;:PROG:COM:EVEN ON;:PROG:SKEY:ITEM3:IMM", "PROG:COM:EVEN?",
                               "1", "+91"},
                      ProgCase{"PROG:SKEY:ITEM4:IMM", nullptr, "", "+91"}), torva::test::RowName());

TEST_P(ProgramRows, AnswerWithTheStartUpProject) {
  const ProgCase& row = GetParam();
  if (*row.command) {
    EXPECT_EQ(ErrorOf(row.command), row.error) << row.command;
  }
  if (row.query) {
    EXPECT_EQ(Ask(row.query), row.answer) << row.query;
  }
  EXPECT_EQ(ErrorOf("PROG:COM:EVEN OFF"), "+0");
}

// A preset leaves every user value as it was.
TEST_F(HcopyProgram, UserValuesSurviveAPreset) {
  const char* const sets[][2] = {{"PROG:VAR:STR2", "\"abc\""},     {"PROG:VAR:INT2", "-17"},
                                 {"PROG:VAR:DOUB2", "2.5"},         {"PROG:SKEY:ITEM2:LAB", "\"Go\""},
                                 {"PROG:SKEY:ITEM2:ENAB", "1"},     {"PROG:SEL:NAME", "\"P.M.Run\""},
                                 {"PROG:VAR:ARR7:POIN", "+2"}};
  std::vector<std::string> before;
  for (const auto& set : sets) {
    ASSERT_EQ(ErrorOf(std::string(set[0]) + " " + set[1]), "+0");
    before.push_back(Ask(std::string(set[0]) + "?"));
  }
  ASSERT_EQ(Ask("*RST;*OPC?"), "+1");
  ASSERT_EQ(Ask("SYST:PRES;*OPC?"), "+1");
  for (size_t i = 0; i < std::size(sets); ++i) EXPECT_EQ(Ask(std::string(sets[i][0]) + "?"), before[i]) << sets[i][0];
  EXPECT_EQ(before[1], "-17");
  ASSERT_EQ(ErrorOf("PROG:SEL:NAME \"Torva.Module1.Main\""), "+0");
  ASSERT_EQ(Ask("INIT:PN:CONT OFF;:INIT:SP:CONT OFF;:INIT:FP:CONT OFF;:INIT:TR:CONT OFF;:INIT:AM:CONT OFF;:INIT:BB:CONT OFF;*OPC?"), "+1");
}

}  // namespace
