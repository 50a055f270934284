#include <gtest/gtest.h>

#include "base/BrellMessages.h"

namespace {

TEST(BrellMessages, TheProgramsMessagesComeFirstInTheirOrder) {
  // Other windows linked into this program (the SCPI executor, the UI-thread
  // dispatcher) take no number before they are first used, so the first
  // call, as the program's entry makes it, gets the first ten.
  const BrellPrivateMessages& m = BrellMessages();
  const UINT numbers[] = {m.vbaRunMacro,      m.vbaUserLabel,      m.vbaRqs,       m.vbaSweepEnd, m.mainCloseCommand,
                          m.mainResetSoftkeys, m.dspDataReady,     m.dspProgress,  m.fpMonitor,   m.frontKeyFromMenu};
  for (UINT i = 0; i < std::size(numbers); ++i) EXPECT_EQ(numbers[i], 0x401u + i) << i;
  EXPECT_GT(AllocPrivateMessageId(), 0x40Au);
  EXPECT_EQ(BrellMessages().vbaRunMacro, 0x401u);  // allocated once
}

}  // namespace
