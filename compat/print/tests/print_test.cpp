/*
 * Checks the spool folder printer through the files it leaves and the queue it reads back. The
 * fixture makes a folder named spool the default printer; the tests write printer.conf where the
 * page size or status matters, drive a PrinterDC through a document, and then look at the PNG
 * files or at Queue. The default printer belongs to the whole process, so TearDown clears it for
 * the next test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "gdi/image.h"
#include "print/print.h"
#include "testing/temp_home.h"

namespace {

using torva_print::Printer;
using torva_print::PrinterDC;
using torva_print::QueueInfo;

class SpoolFolder : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = home_.Path() / "spool";
    std::filesystem::create_directories(folder_);
    // Appending an empty path leaves a trailing slash, so the tests also cover its removal from
    // the printer's name.
    torva_print::SetDefaultPrinter(folder_ / "");
  }
  void TearDown() override { torva_print::SetDefaultPrinter({}); }
  void Conf(const std::string& text) { std::ofstream(folder_ / "printer.conf") << text; }
  QueueInfo Queue() {
    QueueInfo queue;
    auto printer = Printer::Open("spool");
    EXPECT_TRUE(printer && printer->ReadQueue(queue));
    return queue;
  }

  torva::test::TempHome home_;
  std::filesystem::path folder_;
};

TEST_F(SpoolFolder, TheDefaultPrinterIsNamedAfterItsFolder) {
  // Exactly room for "spool" and its zero. The first call claims one byte less and must be told 6.
  char name[6];
  DWORD size = sizeof name - 1;
  EXPECT_FALSE(GetDefaultPrinterA(name, &size));
  EXPECT_EQ(size, 6u);
  size = sizeof name;
  ASSERT_TRUE(GetDefaultPrinterA(name, &size));
  EXPECT_STREQ(name, "spool");
  EXPECT_EQ(Printer::Open("other"), nullptr);
  torva_print::SetDefaultPrinter({});
  EXPECT_FALSE(GetDefaultPrinterA(name, &size));
  EXPECT_EQ(Printer::Open("spool"), nullptr);
  EXPECT_EQ(PrinterDC::Create("spool"), nullptr);
}

// A printer named for a folder the home does not have yet gets its
// folder, and prints into it.
TEST_F(SpoolFolder, NamingAPrinterMakesItsFolder) {
  // Two levels are missing, so the parent has to be made too.
  const std::filesystem::path fresh = home_.Path() / "printers" / "fresh";
  torva_print::SetDefaultPrinter(fresh);
  EXPECT_TRUE(std::filesystem::is_directory(fresh));
  auto dc = PrinterDC::Create("fresh");
  ASSERT_TRUE(dc);
  ASSERT_EQ(dc->StartDoc("Doc", "me"), 1);
  ASSERT_TRUE(dc->StartPage() && dc->EndPage() && dc->EndDoc());
  EXPECT_TRUE(std::filesystem::exists(fresh / "1-1.png"));
}

// A 2 x 2 bitmap stored bottom-up (rows padded to 8 bytes) stretched to
// 4 x 4 at (1, 2) on a 6 x 7 page: every page pixel takes the source pixel
// it falls on, the rest of the page stays white.
TEST_F(SpoolFolder, APageHoldsTheStretchedBitmapAtItsPlace) {
  Conf("width=6\nheight=7\ndpi_x=96\ndpi_y=96\n");
  auto dc = PrinterDC::Create("spool");
  ASSERT_TRUE(dc);
  EXPECT_EQ(dc->Page().width, 6);
  const uint8_t bits[16] = {0, 0, 255, 0, 255, 0, 0, 0,     // bottom: red, green
                            255, 0, 0, 10, 20, 30, 0, 0};   // top: blue, (30,20,10)
  // The positive height of 2 means bottom-up rows, and 16 is two padded rows of 8 bytes.
  BITMAPINFOHEADER header{40, 2, 2, 1, 24, BI_RGB, 16, 0, 0, 0, 0};
  ASSERT_EQ(dc->StartDoc("Doc", "me"), 1);
  ASSERT_TRUE(dc->StartPage());
  EXPECT_EQ(dc->StretchDIBits(RECT{1, 2, 5, 6}, header, bits), 2);
  ASSERT_TRUE(dc->EndPage());
  ASSERT_TRUE(dc->EndDoc());
  torva_gdi::Image page;
  std::string error;
  ASSERT_TRUE(torva_gdi::ReadPng(folder_ / "1-1.png", page, error)) << error;
  ASSERT_EQ(page.width, 6);
  ASSERT_EQ(page.height, 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 6; ++x) {
      uint32_t want = 0xFFFFFF;
      if (x >= 1 && x < 5 && y >= 2 && y < 6) {
        // Column 3 is the first to fall on the second source pixel, (3 - 1) * 2 / 4 = 1, and so is
        // row 4, (4 - 2) * 2 / 4 = 1.
        const bool right = x >= 3, lower = y >= 4;
        want = lower ? (right ? 0x00FF00 : 0xFF0000) : (right ? 0x1E140A : 0x0000FF);
      }
      EXPECT_EQ(page.At(x, y), want) << x << "," << y;
    }
  const QueueInfo queue = Queue();
  ASSERT_EQ(queue.jobs.size(), 1u);
  EXPECT_EQ(queue.jobs[0].document, "Doc");
  EXPECT_EQ(queue.jobs[0].owner, "me");
  EXPECT_EQ(queue.jobs[0].pages, 1);
}

TEST_F(SpoolFolder, APurgeDeletesOnlyTheOwnersJobs) {
  Conf("width=8\nheight=8\nstatus=0x80\n");
  // The jobs get the ids 1, 2 and 3. Each context is dropped after EndDoc, which must leave its
  // job in the queue.
  for (const char* owner : {"me", "someone", "me"}) {
    auto dc = PrinterDC::Create("spool");
    ASSERT_TRUE(dc->StartDoc("Doc", owner));
    ASSERT_TRUE(dc->StartPage() && dc->EndPage() && dc->EndDoc());
  }
  EXPECT_EQ(Queue().status, PRINTER_STATUS_OFFLINE);
  ASSERT_EQ(Queue().jobs.size(), 3u);
  ASSERT_TRUE(Printer::Open("spool")->Purge("me"));
  const QueueInfo queue = Queue();
  ASSERT_EQ(queue.jobs.size(), 1u);
  EXPECT_EQ(queue.jobs[0].owner, "someone");
  // The job that stays keeps its id when those around it go.
  EXPECT_EQ(queue.jobs[0].id, 2);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "1-1.png"));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "2-1.png"));
}

// A document that is abandoned (aborted, or its context dropped) leaves no
// job behind.
TEST_F(SpoolFolder, AnAbandonedDocumentLeavesNothing) {
  Conf("width=8\nheight=8\n");
  {
    auto dc = PrinterDC::Create("spool");
    ASSERT_TRUE(dc->StartDoc("Doc", "me") && dc->StartPage() && dc->EndPage());
    // A job is in the queue from StartDoc on, not just after EndDoc.
    EXPECT_EQ(Queue().jobs.size(), 1u);
    EXPECT_TRUE(dc->AbortDoc());
  }
  {
    // The queue is empty again, so this job gets id 1 too, and the check for 1-1.png below covers
    // both ways of abandoning.
    auto dc = PrinterDC::Create("spool");
    ASSERT_TRUE(dc->StartDoc("Doc", "me") && dc->StartPage() && dc->EndPage());
  }
  EXPECT_TRUE(Queue().jobs.empty());
  EXPECT_FALSE(std::filesystem::exists(folder_ / "1-1.png"));
}

}  // namespace
