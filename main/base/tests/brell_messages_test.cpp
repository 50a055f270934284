#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "base/BrellMessages.h"

namespace {

// Whether the program's messages got the first ten numbers in their order
// and keep them; what differs is said on the standard error.
bool TheFirstTenInOrder() {
  const BrellPrivateMessages& m = BrellMessages();
  const UINT numbers[] = {m.vbaRunMacro,      m.vbaUserLabel,      m.vbaRqs,       m.vbaSweepEnd, m.mainCloseCommand,
                          m.mainResetSoftkeys, m.dspDataReady,     m.dspProgress,  m.fpMonitor,   m.frontKeyFromMenu};
  bool ok = true;
  for (UINT i = 0; i < std::size(numbers); ++i) {
    if (numbers[i] == 0x401u + i) continue;
    std::fprintf(stderr, "message %u has 0x%x, not 0x%x\n", i, numbers[i], 0x401u + i);
    ok = false;
  }
  if (AllocPrivateMessageId() <= 0x40Au) ok = false;
  if (BrellMessages().vbaRunMacro != 0x401u) ok = false;  // allocated once
  return ok;
}

TEST(BrellMessages, TheProgramsMessagesComeFirstInTheirOrder) {
  // Other windows linked into this program (the SCPI executor, the UI-thread
  // dispatcher) take no number before they are first used, so the first
  // call, as the program's entry makes it, gets the first ten. Numbers are
  // handed out once per process, and other cases of this program take some:
  // the check runs in a fresh process of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(TheFirstTenInOrder() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
