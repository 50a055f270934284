// The active-instrument links: instr:active:link points the bare mode
// mnemonic of every root at the instrument of the active window (and runs
// with every preset), instr:<mode><n>:link points an instrument's bare
// TRACe at one trace, in the program's own CALCulate, DISPlay and MMEMory
// roots (one instrument per mode).
#include "fixture.h"
#include "tree_fixtures.h"

namespace common_test {
namespace {

class InstrTest : public InstrumentTest {
 protected:
  std::string Selected(const std::string& item) { return Inst().Line(item + "?"); }
};

TEST_F(InstrTest, TheActiveInstrumentBecomesTheBareModeOfEveryRoot) {
  UseHost({{"FP1", 4}, {"PN1", 1}});
  EXPECT_EQ(Inst().Line("instr:active:link"), "");
  for (const char* root : {"CALC", "DISP", "MMEM"}) EXPECT_EQ(Selected(std::string(root) + ":#FP"), "1\n") << root;
  EXPECT_EQ(Calls(), (std::vector<std::string>{"CloseEntry", "SelectSoftkeyTree FP1"}));
  meas_.active = &Instr(1);
  EXPECT_EQ(Inst().Line("IEEE4882:RST"), "");  // a preset follows the screen
  for (const char* root : {"CALC", "DISP", "MMEM"}) EXPECT_EQ(Selected(std::string(root) + ":#PN"), "1\n") << root;
  EXPECT_TRUE(log_.Contains("SelectSoftkeyTree PN1"));
}

TEST_F(InstrTest, WithoutTheInstanceRegistryTheLinkDoesNothing) {
  EXPECT_EQ(Inst().Line("instr:active:link"), "");
  EXPECT_EQ(Selected("DISP:#FP"), "1\n");
  EXPECT_EQ(Calls(), std::vector<std::string>{});
}

TEST_F(InstrTest, ATraceLinkSelectsTheTraceOfOneInstrumentWithinItsTraces) {
  struct Row {
    const char* command;
    const char* instr;
    const char* link;
  };
  const Row rows[] = {
      {"instr:FP1:link 3", "FP1", "3\n"},
      {"instr:FP1:link 9", "FP1", "4\n"},  // FP has four traces
      {"instr:FP1:link 0", "FP1", "1\n"},
      {"instr:PN1:link 2", "PN1", "1\n"},  // PN has one
      {"instr:FP1:link 2", "FP1", "2\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    EXPECT_EQ(Inst().Line(row.command), "");
    EXPECT_EQ(Inst().Line(std::string("instr:") + row.instr + ":link?"), row.link);
    for (const char* root : {"DISP", "CALC", "MMEM"})
      EXPECT_EQ(Selected(std::string(root) + ":" + row.instr + ":#TRAC"), row.link) << root;
  }
  EXPECT_EQ(Inst().Line("instr:USER1:link 9"), "");
  EXPECT_EQ(Inst().Line("instr:USER1:link?"), "8\n");  // USER has eight
  // The links follow the active trace, not the instrument state.
  EXPECT_EQ(Inst().Line("IEEE4882:RST"), "");
  EXPECT_EQ(Inst().Line("instr:FP1:link?"), "2\n");
  EXPECT_EQ(Selected("DISP:FP1:#TRAC"), "2\n");
}

}  // namespace
}  // namespace common_test
