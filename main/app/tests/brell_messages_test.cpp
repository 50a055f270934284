#include <gtest/gtest.h>

#include "app/BrellMessages.h"

namespace {

TEST(BrellMessages, TheProgramsMessagesComeFirstInTheirOrder) {
  // Other windows linked into this program (the SCPI executor) take their
  // numbers during static initialisation too, yet these come first.
  const BrellPrivateMessages& m = BrellMessages();
  const UINT numbers[] = {m.vbaRunMacro,      m.vbaUserLabel,      m.vbaRqs,       m.vbaSweepEnd, m.mainCloseCommand,
                          m.mainResetSoftkeys, m.dspDataReady,     m.dspProgress,  m.fpMonitor,   m.frontKeyFromMenu};
  for (UINT i = 0; i < std::size(numbers); ++i) EXPECT_EQ(numbers[i], 0x401u + i) << i;
  EXPECT_GT(AllocPrivateMessageId(), 0x40Au);
}

}  // namespace
