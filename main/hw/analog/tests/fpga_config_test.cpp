#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "board_sim.h"
#include "hw/analog/a3/xlxprog.h"
#include "hw/analog/a4/CPllFpgaCfg.h"

namespace {

using AnapciSim::FpgaModel;
using torva::test::BoardSim;

// Two header lines (the second with digits after its first character) and
// 16 data bits over two lines.
constexpr const char* kPllFile = "Xilinx ASCII Bitstream\nBits: 16\n10000000\n01000000\n";

std::filesystem::path Write(const BoardSim& sim, const std::string& name, const std::string& text) {
  const std::filesystem::path path = sim.Home() / name;
  std::ofstream(path) << text;
  return path;
}

class FpgaTest : public ::testing::Test {
 protected:
  BoardSim sim_;
  std::vector<uint16_t> Writes(int slot, int reg) { return sim_.Board().WritesTo(slot, reg); }
  // Status reads of a slot's register 7 in the access log.
  int StatusReads(int slot) {
    int n = 0;
    for (const AnapciSim::Access& a : sim_.Board().AccessLog()) n += !a.write && a.slot == slot && a.reg == 7;
    return n;
  }
};

TEST_F(FpgaTest, OnlyRbtFilesAreReadAsBitFiles) {
  struct Case {
    const char* name;
    bool accepted;
  };
  for (const Case& c : {Case{"main2.RBT", true}, Case{"main2.rbt", true}, Case{"main2.rb", false},
                        Case{"main2", false}, Case{"rbt", false}}) {
    SCOPED_TRACE(c.name);
    CPllFpgaCfg cfg(&sim_.Access(), 2);
    EXPECT_EQ(cfg.ReadRbt(Write(sim_, c.name, kPllFile), 0x8000), c.accepted);
  }
  CPllFpgaCfg cfg(&sim_.Access(), 2);
  EXPECT_FALSE(cfg.ReadRbt(Write(sim_, "x.rbt", kPllFile), 0));
  EXPECT_FALSE(cfg.ReadRbt(Write(sim_, "empty.rbt", "header only 0101\n"), 0x8000));
  EXPECT_FALSE(cfg.ReadRbt(sim_.Home() / "absent.rbt", 0x8000));
}

TEST_F(FpgaTest, BitsFillWordsFromTheLowBitAndAStreamOfMaxWordsIsRefused) {
  CPllFpgaCfg cfg(&sim_.Access(), 2);
  ASSERT_TRUE(cfg.ReadRbt(Write(sim_, "a.rbt", "hdr\n" + std::string(32, '0') + "\n1\n"), 0x8000));
  EXPECT_EQ(cfg.Words(), (std::vector<uint32_t>{0, 1}));

  ASSERT_TRUE(cfg.ReadRbt(Write(sim_, "short.rbt", std::string(0x7FFF * 32, '1')), 0x8000));
  EXPECT_EQ(cfg.WordCount(), 0x7FFF);
  EXPECT_FALSE(cfg.ReadRbt(Write(sim_, "full.rbt", std::string(0x8000 * 32, '1')), 0x8000));
  EXPECT_EQ(cfg.WordCount(), 0x7FFF) << "the array stays as it was";
}

TEST_F(FpgaTest, ThePllFileReachesRegister143OfItsSlot) {
  CPllFpgaCfg cfg(&sim_.Access(), 2);
  ASSERT_TRUE(cfg.ReadRbt(Write(sim_, "pllctrl.rbt", kPllFile), 0x8000));
  EXPECT_TRUE(cfg.Load(true, true));
  EXPECT_EQ(Writes(2, 143), (std::vector<uint16_t>{0x01, 0x02, 0x00, 0x00}));
  EXPECT_TRUE(Writes(3, 143).empty());
}

TEST_F(FpgaTest, TheSameFileThroughTheA3HostReachesRegister16) {
  sim_.Board().SetBoard(1, AnapciSim::kIdA3);
  sim_.Board().InstallModel<FpgaModel>(1, AnapciSim::A3HostFpgaPins());
  uint32_t buffer[16] = {};
  const int bytes = CA3Loader::ReadFpgaFile(Write(sim_, "pllctrl.rbt", kPllFile), buffer, 16);
  ASSERT_EQ(bytes, 4);
  xlxhost host(&sim_.Access(), 1);
  host.SetData(buffer, bytes);
  EXPECT_TRUE(host.Load(true, true));
  EXPECT_EQ(Writes(1, 16), (std::vector<uint16_t>{0x8000, 0x1000, 0x9A9A, 0x9A9A}));
}

TEST_F(FpgaTest, ThePllPinsKeepTheOtherBitsOfRegister6) {
  CPllFpgaCfg cfg(&sim_.Access(), 2);
  struct Case {
    uint16_t before;
    void (*act)(CPllFpgaCfg&);
    std::vector<uint16_t> written;
  };
  const Case cases[] = {
      {0xff, [](CPllFpgaCfg& c) { c.SetProg(true); }, {0x0b}},
      {0xff, [](CPllFpgaCfg& c) { c.SetProg(false); }, {0x0f}},
      {0x00, [](CPllFpgaCfg& c) { c.SetConfigMode(false); }, {0x08, 0x0b}},
      {0xff, [](CPllFpgaCfg& c) { c.SetConfigMode(true); }, {0x0c, 0x04}},
  };
  for (const Case& c : cases) {
    sim_.Board().SetRegister(2, 6, c.before);
    sim_.Board().ClearAccessLog();
    c.act(cfg);
    EXPECT_EQ(Writes(2, 6), c.written);
  }
}

TEST_F(FpgaTest, ARefusedRegisterEndsThePllSequenceWithAnException) {
  sim_.Board().RefuseRegister(2, 7);
  CPllFpgaCfg cfg(&sim_.Access(), 2);
  EXPECT_THROW(cfg.IsDone(), AnaHw::BoardError);
  ASSERT_TRUE(cfg.ReadRbt(Write(sim_, "pllctrl.rbt", kPllFile), 0x8000));
  try {
    cfg.Load(true, true);
    ADD_FAILURE() << "no exception";
  } catch (const AnaHw::BoardError& e) {
    EXPECT_EQ(e.code, ANA_E_FAIL);
  }
}

// An FPGA whose init never comes back fails the load after ten tests,
// before any byte is sent; one that never reports done fails after the
// data.
TEST_F(FpgaTest, StuckInitAndMissingDoneFailBothEngines) {
  sim_.Board().SetVirtualTime(true);
  sim_.Board().SetBoard(1, AnapciSim::kIdA3);
  auto& host = sim_.Board().InstallModel<FpgaModel>(1, AnapciSim::A3HostFpgaPins());
  auto& pll = sim_.Board().InstallModel<FpgaModel>(2, AnapciSim::PllFpgaPins());
  host.SetInitStuck(true);
  pll.SetInitStuck(true);
  const uint32_t words[] = {0x12345678};
  CPllFpgaCfg cfg(&sim_.Access(), 2);
  cfg.SetData(1, words);
  xlxhost a3(&sim_.Access(), 1);
  a3.SetData(words, 4);
  EXPECT_FALSE(cfg.Load(true, true));
  EXPECT_FALSE(a3.Load(true, true));
  EXPECT_EQ(StatusReads(2), 10);
  EXPECT_EQ(StatusReads(1), 10);
  EXPECT_TRUE(Writes(2, 143).empty());
  EXPECT_TRUE(Writes(1, 16).empty());

  host.SetInitStuck(false);
  pll.SetInitStuck(false);
  host.SetNeverDone(true);
  pll.SetNeverDone(true);
  EXPECT_FALSE(cfg.Load(true, true));
  EXPECT_FALSE(a3.Load(true, true));
  EXPECT_EQ(Writes(2, 143).size(), 4u);
  EXPECT_EQ(Writes(1, 16).size(), 4u);
  EXPECT_TRUE(cfg.Load(true, false)) << "without the wait for done";
}

TEST_F(FpgaTest, TheA3ReaderTakesBitFilesInAnyCaseAndWordLists) {
  uint32_t buffer[4] = {};
  EXPECT_EQ(CA3Loader::ReadFpgaFile(Write(sim_, "host.RBT", "hdr\n" + std::string(32, '1') + "\n"), buffer, 4), 4);
  EXPECT_EQ(buffer[0], 0xFFFFFFFFu);
  EXPECT_EQ(CA3Loader::ReadFpgaFile(Write(sim_, "none.rbt", "only a header\n"), buffer, 4), 0);
  EXPECT_EQ(CA3Loader::ReadFpgaFile(Write(sim_, "host.bit", "\x7f" "ELF binary\n"), buffer, 4), -1);
  EXPECT_EQ(CA3Loader::ReadFpgaFile(Write(sim_, "host.txt", " 0x1, 0xA0,\n 0xffffffff,\n"), buffer, 4), 12);
  EXPECT_EQ(buffer[1], 0xA0u);
  EXPECT_EQ(CA3Loader::ReadFpgaFile(Write(sim_, "long.txt", "0x1,0x2,0x3,0x4,0x5,"), buffer, 4), -1);
  EXPECT_EQ(CA3Loader::ReadFpgaFile(sim_.Home() / "absent.rbt", buffer, 4), -1);
}

}  // namespace
