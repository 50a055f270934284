/*
 * Drives the simulated server through the same interfaces a program uses, and single board models
 * below them. The fixture installs the server and creates an analog interface and a DSP object;
 * tests act through these and use the server's Board() to turn knobs, install models and look at
 * records. Both objects work on that one board state, so a word written through one side can be
 * checked on the other. The A3 model tests at the end need no server: A31Port turns 32-bit values,
 * commands and flash cycles into the model's register writes and reads.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "anapci/sim/a1a2a6_models.h"
#include "anapci/sim/a3_model.h"
#include "anapci/sim/anapci_sim.h"

namespace {

using AnapciSim::A2Model;
using AnapciSim::Access;
using AnapciSim::FpgaModel;
using AnapciSim::SimServer;

// The server installed, its three objects made as the program makes them.
class SimServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server has to be installed before the objects are created, as creation goes through it.
    SetAnapciServer(&server_);
    ASSERT_EQ(AnapciCreateInstance(&anaIf_), S_OK);
    ASSERT_EQ(AnapciCreateInstance(&dsp_), S_OK);
  }
  // The objects are released while the server is still installed; server_ itself is a member and
  // outlives both.
  void TearDown() override {
    anaIf_->Release();
    dsp_->Release();
    SetAnapciServer(nullptr);
  }
  uint32_t Read(long slot, long reg) {
    uint32_t value = 0xdead;
    EXPECT_EQ(anaIf_->ReadRegister(slot, reg, &value), S_OK);
    return value;
  }

  SimServer server_;
  IAnapciIF* anaIf_ = nullptr;
  IAnapciDsp* dsp_ = nullptr;
};

// The classes that are not served answer with COM's code for an unregistered class, so a caller
// can tell a missing device from one that fails.
TEST_F(SimServerTest, ServesOnlyTheBoardTheDspTheAnalogInterfaceAndTheHandlerPort) {
  IAnapciBoard* board = nullptr;
  ASSERT_EQ(AnapciCreateInstance(&board), S_OK);
  EXPECT_EQ(board->Open(0), S_OK);
  board->Release();
  IAnapciBeep* beep = nullptr;
  IAnapciLcd* lcd = nullptr;
  IAnapciIo24* io = nullptr;
  IAnapciPwrBtn* button = nullptr;
  IAnapciExtTrig* trig = nullptr;
  IAnapciFpKey* keys = nullptr;
  EXPECT_EQ(AnapciCreateInstance(&beep), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(AnapciCreateInstance(&lcd), REGDB_E_CLASSNOTREG);
  ASSERT_EQ(AnapciCreateInstance(&io), S_OK);
  io->Release();
  EXPECT_EQ(AnapciCreateInstance(&button), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(AnapciCreateInstance(&trig), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(AnapciCreateInstance(&keys), REGDB_E_CLASSNOTREG);
}

// The DSP's parts that the program treats as optional answer as absent,
// and a command sent to the DSP fails: the commands run on the host.
TEST_F(SimServerTest, TheDspAnswersIdBlockTriggerPowerButtonAndInterruptsAsAbsentAndRefusesCommands) {
  struct Block {
    uint8_t bytes[kAnapciIdBlockSize];
  };
  auto block = std::make_unique<Block>();
  EXPECT_EQ(dsp_->ReadIdBlock(block->bytes), E_NOTIMPL);
  EXPECT_EQ(dsp_->SetTrigOutLevel(1), E_NOTIMPL);
  EXPECT_EQ(dsp_->SetTrigOutPolarity(true), E_NOTIMPL);
  EXPECT_EQ(dsp_->ArmPowerButton(), E_NOTIMPL);
  EXPECT_EQ(dsp_->ArmInterrupt(), E_NOTIMPL);
  EXPECT_EQ(dsp_->AdviseDmaEvents(nullptr), E_NOTIMPL);
  int32_t result = 7;
  EXPECT_TRUE(FAILED(dsp_->Execute(0x1120000, 0, 0, 1, &result)));
  EXPECT_TRUE(FAILED(dsp_->ExecuteEx(0x1400000, 0, nullptr, 0, 1, nullptr, &result)));
  // Refused commands are counted too: one Execute and one ExecuteEx make 2.
  EXPECT_EQ(server_.Board().ExecuteCalls(), 2);
}

TEST_F(SimServerTest, RegisterZeroAnswersTheBoardIdsOfTheDefaultLayoutWhateverIsWritten) {
  const uint32_t ids[] = {0x19, 0x08, 0x08, 0x01, 0x2B, 0x02};
  for (long slot = 1; slot <= 6; ++slot) {
    SCOPED_TRACE(slot);
    // The write of 7 succeeds but does not show: register 0 goes on answering the board's id. Only
    // SetBoard changes it, as slot 1 shows below.
    EXPECT_EQ(anaIf_->WriteRegister(slot, 0, 7), S_OK);
    EXPECT_EQ(Read(slot, 0), ids[slot - 1]);
  }
  server_.Board().SetBoard(1, AnapciSim::kIdA3);
  EXPECT_EQ(Read(1, 0), 0x03u);
}

TEST_F(SimServerTest, RegistersKeepSixteenBitsAndOutOfRangeAccessesFail) {
  // 255 is the highest register and 6 the highest slot; of 0x12345 the low sixteen bits stay,
  // 0x2345.
  EXPECT_EQ(anaIf_->WriteRegister(6, 255, 0x12345), S_OK);
  EXPECT_EQ(Read(6, 255), 0x2345u);
  uint32_t value = 0;
  struct Bad {
    long slot, reg;
  };
  // Slot 0 and register -1 lie just below the valid ranges, slot 7 and register 256 just above.
  for (Bad bad : {Bad{0, 1}, Bad{7, 1}, Bad{1, 256}, Bad{1, -1}}) {
    EXPECT_TRUE(FAILED(anaIf_->ReadRegister(bad.slot, bad.reg, &value)));
    EXPECT_TRUE(FAILED(anaIf_->WriteRegister(bad.slot, bad.reg, 1)));
  }
  // The refusal holds for one register of one slot: register 7 of slot 3 still answers.
  server_.Board().RefuseRegister(2, 7);
  EXPECT_TRUE(FAILED(anaIf_->ReadRegister(2, 7, &value)));
  EXPECT_TRUE(FAILED(anaIf_->WriteRegister(2, 7, 1)));
  EXPECT_EQ(anaIf_->ReadRegister(3, 7, &value), S_OK);
}

TEST_F(SimServerTest, TheAccessLogRecordsReadsAndWritesAndKeepsOnlyTheNewest) {
  anaIf_->WriteRegister(4, 9, 0x55);
  Read(4, 9);
  // The entries run oldest first, and the last field is true for a write and false for a read.
  EXPECT_EQ(server_.Board().AccessLog(), (std::vector<Access>{{4, 9, 0x55, true}, {4, 9, 0x55, false}}));
  server_.Board().ClearAccessLog();
  // Writes the values 0 to limit + 4, so the five oldest (0 to 4) fall out and the log begins with
  // 5.
  for (size_t i = 0; i < AnapciSim::kAccessLogLimit + 5; ++i) anaIf_->WriteRegister(4, 10, static_cast<uint32_t>(i));
  const std::vector<Access> log = server_.Board().AccessLog();
  ASSERT_EQ(log.size(), AnapciSim::kAccessLogLimit);
  EXPECT_EQ(log.front().value, 5);
  EXPECT_EQ(log.back().value, static_cast<uint16_t>(AnapciSim::kAccessLogLimit + 4));
}

// The A2 board's DAC loads (data in register 5, then a strobe in register
// 6 whose low bit 0 loads DAC 0): a bounded record of the newest, however
// long the program runs.
TEST_F(SimServerTest, TheA2BoardKeepsOnlyItsNewestDacLoads) {
  constexpr long kA2Slot = 6;  // the A2 board's slot in the default layout
  auto& a2 = server_.Board().InstallModel<A2Model>(kA2Slot);
  // Seven loads more than are kept: the values 0 to 6 are dropped and the record starts with 7.
  constexpr size_t kLoads = A2Model::kDacLoadLimit + 7;
  for (size_t i = 0; i < kLoads; ++i) {
    anaIf_->WriteRegister(kA2Slot, 5, static_cast<uint32_t>(i));
    // 0x6 is binary 110, so its low bit is 0 and the strobe loads DAC 0 with the data written just
    // before; the data must come first.
    anaIf_->WriteRegister(kA2Slot, 6, 0x6);
  }
  const std::vector<A2Model::DacLoad> loads = a2.DacLoads();
  ASSERT_EQ(loads.size(), A2Model::kDacLoadLimit);
  EXPECT_EQ(loads.front(), (A2Model::DacLoad{0, 7}));
  EXPECT_EQ(loads.back(), (A2Model::DacLoad{0, static_cast<uint16_t>(kLoads - 1)}));
  EXPECT_EQ(a2.Dac(0), kLoads - 1);
}

TEST_F(SimServerTest, EventWordsComeOutInOrderAndAnEmptyQueueFails) {
  server_.Board().PushEvent(0x4100);
  server_.Board().PushEvent(0x4200);
  uint32_t word = 0;
  EXPECT_EQ(anaIf_->NextEventWord(&word), S_OK);
  EXPECT_EQ(word, 0x4100u);
  EXPECT_EQ(anaIf_->NextEventWord(&word), S_OK);
  EXPECT_EQ(word, 0x4200u);
  EXPECT_TRUE(FAILED(anaIf_->NextEventWord(&word)));
}

TEST_F(SimServerTest, DspMemoryMailboxFlagsAndQueriesAnswerAsTheDspDoes) {
  const int32_t params[] = {1, 2, 3};
  EXPECT_EQ(anaIf_->WriteDspParams(3, params), S_OK);
  int32_t words[2] = {};
  // The address counts bytes, not words: 4 is the second word, so the two words read are 2 and 3.
  EXPECT_EQ(anaIf_->ReadDspMemory(4, 2, words), S_OK);
  EXPECT_EQ(words[0], 2);
  EXPECT_EQ(words[1], 3);
  // Starts at the last word and asks for two, so the range runs one word past the end and the read
  // fails.
  EXPECT_TRUE(FAILED(anaIf_->ReadDspMemory(AnapciSim::kDspMemoryWords * 4 - 4, 2, words)));

  uint32_t answer = 9;
  for (uint32_t selector : {2u, 3u}) {
    EXPECT_EQ(dsp_->Query(selector, &answer), S_OK);
    EXPECT_EQ(answer, 1u) << "the ovens are warm";
  }
  EXPECT_EQ(dsp_->Query(0, &answer), S_OK);
  EXPECT_EQ(answer, 0u);

  uint32_t valid = 5;
  // The -1 marks let the test see whether a read copied anything; an empty mailbox is no error but
  // S_OK with valid set to 0.
  int32_t box[2] = {-1, -1};
  EXPECT_EQ(dsp_->ReadMailbox(2, box, &valid), S_OK);
  EXPECT_EQ(valid, 0u);
  EXPECT_EQ(box[0], -1) << "nothing is copied while no message waits";
  server_.Board().PutMailbox({10, 11});
  EXPECT_EQ(dsp_->ReadMailbox(2, box, &valid), S_OK);
  EXPECT_EQ(valid, 1u);
  EXPECT_EQ(box[1], 11);
  // A write from the host takes away the message that was waiting, so the mailbox is no longer
  // valid afterwards.
  EXPECT_EQ(dsp_->WriteMailbox(1, params), S_OK);
  EXPECT_FALSE(server_.Board().MailboxValid());
  EXPECT_TRUE(FAILED(dsp_->ReadMailbox(11, box, &valid)));

  server_.Board().SetDspStatus(5, 9);
  uint32_t high = 0, low = 0;
  EXPECT_EQ(dsp_->GetStatus(&high, &low), S_OK);
  EXPECT_EQ(high, 5u);
  EXPECT_EQ(low, 9u);
}

TEST_F(SimServerTest, WaitsAdvanceTheVirtualClockOnceSwitchedToVirtualTime) {
  // In virtual time a wait only moves the clock, so a minute (60,000,000) and 5 microseconds add
  // up to exactly 60,000,005 without any sleep.
  server_.Board().SetVirtualTime(true);
  EXPECT_EQ(anaIf_->WaitMicroseconds(60'000'000), S_OK);  // returns at once
  EXPECT_EQ(anaIf_->WaitMicroseconds(5), S_OK);
  EXPECT_EQ(server_.Board().VirtualMicroseconds(), 60'000'005u);
}

// The end of the program ends a wait of an hour in real time that is under
// way, and no later wait sleeps; the simulated clock still counts them.
TEST_F(SimServerTest, TheEndOfTheProgramEndsEveryWait) {
  // A scale of 1 makes the hour a real one, so the join below would hang for that long if EndWaits
  // did not reach the waiting thread.
  server_.Board().SetTimeScale(1.0);
  std::thread waiting([this] { EXPECT_EQ(anaIf_->WaitMicroseconds(3'600'000'000u), S_OK); });
  // The clock counts a wait before it sleeps.
  while (server_.Board().VirtualMicroseconds() == 0) std::this_thread::yield();
  // The thread may be asleep by now or just about to sleep, as the clock is counted first;
  // EndWaits has to end the wait in both cases.
  server_.EndWaits();
  waiting.join();
  EXPECT_EQ(anaIf_->WaitMicroseconds(3'600'000'000u), S_OK);
  // Two waits of 3,600,000,000 each still fit 32 bits one by one, but their sum does not, so the
  // clock must be wider.
  EXPECT_EQ(server_.Board().VirtualMicroseconds(), 7'200'000'000u);
}

TEST_F(SimServerTest, ABoardOpenFailsOnlyWhenTheKnobSaysSo) {
  IAnapciBoard* board = nullptr;
  ASSERT_EQ(AnapciCreateInstance(&board), S_OK);
  server_.Board().SetOpenFails(true);
  EXPECT_TRUE(FAILED(board->Open(0)));
  server_.Board().SetOpenFails(false);
  EXPECT_EQ(board->Open(0), S_OK);
  board->Release();
}

// The PLL board's FPGA in slot 2: a program pulse clears it, init stays
// asserted for a few status reads, the bytes written are recorded and
// done follows them.
TEST_F(SimServerTest, TheFpgaModelClearsReleasesInitRecordsBytesAndReportsDone) {
  // The last argument is how many status reads init stays asserted after a release, here 2. Status
  // register 7 has done in bit 0 and init in bit 1, where 0 means asserted.
  auto& fpga = server_.Board().InstallModel<FpgaModel>(2, AnapciSim::PllFpgaPins(), 2);
  // 0x0b and 0x0f differ only in bit 2, the program line, which is asserted while it is 0.
  anaIf_->WriteRegister(2, 6, 0x0b);  // program asserted
  EXPECT_EQ(Read(2, 7) & 0x02, 0u);
  anaIf_->WriteRegister(2, 6, 0x0f);  // released: the FPGA clears
  // These two reads use up the count of 2, so the order and number of reads matter: the third one
  // finds init released.
  EXPECT_EQ(Read(2, 7) & 0x02, 0u);
  EXPECT_EQ(Read(2, 7) & 0x02, 0u);
  EXPECT_EQ(Read(2, 7), 0x02u) << "init released, not done";
  // Register 143 takes the configuration bytes. The first of them does not have to complete the
  // load; done is looked at after the second.
  anaIf_->WriteRegister(2, 143, 0xA5);
  anaIf_->WriteRegister(2, 143, 0x01);
  EXPECT_EQ(Read(2, 7), 0x03u);
  EXPECT_EQ(fpga.Bytes(), (std::vector<uint8_t>{0xA5, 0x01}));
  // Asserting and releasing the program line together make one clear, not two.
  EXPECT_EQ(fpga.Clears(), 1);

  fpga.SetInitStuck(true);
  anaIf_->WriteRegister(2, 6, 0x0b);
  anaIf_->WriteRegister(2, 6, 0x0f);
  // Twenty reads go far beyond the two that would normally release init, so this is the stuck
  // state and not the usual delay.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Read(2, 7) & 0x02, 0u);
  fpga.SetInitStuck(false);
  fpga.SetNeverDone(true);
  anaIf_->WriteRegister(2, 143, 0x01);
  EXPECT_EQ(Read(2, 7) & 0x01, 0u);
}

TEST_F(SimServerTest, TheA3HostFpgaDecodesTheSpreadDataBits) {
  server_.Board().SetBoard(1, AnapciSim::kIdA3);
  // With a count of 0 no status reads are needed between the program pulse and the first byte.
  auto& fpga = server_.Board().InstallModel<FpgaModel>(1, AnapciSim::A3HostFpgaPins(), 0);
  anaIf_->WriteRegister(1, 6, 0x00);
  anaIf_->WriteRegister(1, 6, 0x04);
  // The eight data bits lie scattered over register 16: bit 15 of the register is bit 0 of the
  // byte, bit 1 is bit 7. 0x9A9A sets all eight places and gives 0xFF.
  anaIf_->WriteRegister(1, 16, 0x8000);
  anaIf_->WriteRegister(1, 16, 0x0002);
  anaIf_->WriteRegister(1, 16, 0x9A9A);
  EXPECT_EQ(fpga.Bytes(), (std::vector<uint8_t>{0x01, 0x80, 0xFF}));
}

// ---- the digital receiver board's model (driven register by register) -------

// The A31 model's host side: 32-bit values through register pairs.
class A31Port {
 public:
  explicit A31Port(AnapciSim::A3Model& model) : model_(model) {}
  void Write(int reg, uint16_t value) { model_.OnWrite(reg, value); }
  uint16_t Read(int reg) { return model_.OnRead(reg, 0); }
  // Host to DSP: mailboxes count from 1, the low half going to the odd register first. Mailbox 1
  // is 147 (low) and 146 (high).
  void Mailbox(int n, uint32_t value) {
    Write(147 + 2 * (n - 1), value & 0xFFFF);
    Write(146 + 2 * (n - 1), value >> 16);
  }
  // DSP to host: mailboxes count from 0 and use other registers than the writing overload. Mailbox
  // 0 is 152 (high) and 153 (low), mailbox 1 is 154 and 155.
  uint32_t Mailbox(int n) { return uint32_t{Read(152 + 2 * n)} << 16 | Read(153 + 2 * n); }
  // The code is split like a mailbox value, but its high half goes first. Parameters have to be in
  // their mailboxes before this call.
  void Command(uint32_t code) {
    Write(144, code >> 16);
    Write(145, code & 0xFFFF);
  }
  // A flash word address through the direct memory registers.
  void FlashWrite(uint32_t address, uint16_t value) {
    // Registers 194 and 195 hold the low and high half of the address, counted from the model's
    // flash base, and must be set before the data is moved.
    const uint32_t at = AnapciSim::A3Model::kFlashBase + address;
    Write(194, at & 0xFFFF);
    Write(195, at >> 16);
    Write(196, value);
    Write(197, 0);
  }
  uint16_t FlashRead(uint32_t address) {
    const uint32_t at = AnapciSim::A3Model::kFlashBase + address;
    Write(194, at & 0xFFFF);
    Write(195, at >> 16);
    return Read(199);
  }
  // The usual flash command sequence: two key writes, then the command at 0x555. It opens the way
  // for one operation, so the tests repeat it before each programmed word.
  void Unlock(uint16_t command) {
    FlashWrite(0x555, 0xAA);
    FlashWrite(0x2AA, 0x55);
    FlashWrite(0x555, command);
  }

 private:
  AnapciSim::A3Model& model_;
};

TEST(A3ModelTest, TheFlashProgramsOnlyAfterItsUnlockAndOnlyClearsBits) {
  AnapciSim::A3Model model;
  A31Port port(model);
  port.FlashWrite(0x100, 0x1234);
  EXPECT_EQ(port.FlashRead(0x100), 0xFFFF) << "a plain write changes nothing";
  port.Unlock(0xA0);
  port.FlashWrite(0x100, 0x12F4);
  EXPECT_EQ(port.FlashRead(0x100), 0x12F4);
  port.Unlock(0xA0);
  port.FlashWrite(0x100, 0xFF0F);
  // Programming can turn 1 into 0 but not back: 0x12F4 & 0xFF0F is 0x1204.
  EXPECT_EQ(port.FlashRead(0x100), 0x1204) << "programming only clears bits";
  port.Unlock(0xA0);
  // Puts a 0 into the second sector first, so that the erase has something to turn back into
  // 0xFFFF.
  port.FlashWrite(0x10000, 0x0000);
  // An erase needs a second pair of key writes after 0x80, then 0x30 at an address in the sector.
  // 0x1FFFF is the last word of the sector that starts at 0x10000.
  port.Unlock(0x80);
  port.FlashWrite(0x555, 0xAA);
  port.FlashWrite(0x2AA, 0x55);
  port.FlashWrite(0x1FFFF, 0x30);
  EXPECT_EQ(port.FlashRead(0x10000), 0xFFFF) << "the sector of the address is erased";
  EXPECT_EQ(port.FlashRead(0x100), 0x1204) << "the sector before it is kept";
  EXPECT_EQ(model.FlashErases(), 1);
  EXPECT_EQ(model.FlashSectorSize(), 0x10000u);
}

TEST(A3ModelTest, TheDspStartsOnItsHoldReleaseAndAnswersKeptAndScriptedWords) {
  AnapciSim::A3Model model;
  A31Port port(model);
  port.Command(449);
  // An unanswered command's own code stays readable in mailbox 0, which is how a host sees that
  // nothing took it.
  EXPECT_EQ(port.Mailbox(0), 449u) << "a held DSP does not answer";
  // Setting register 192 to 1 and back to 0 holds and releases the DSP; only the release starts
  // it, and it reports 3.
  port.Write(192, 1);
  port.Write(192, 0);
  EXPECT_EQ(port.Mailbox(0), 3u) << "started";
  port.Mailbox(1, 17);
  port.Command(449);
  EXPECT_EQ(port.Mailbox(0), 2u);
  // Overwrites the argument with 0, so that the 17 read below can only come from the count kept by
  // op 449.
  port.Mailbox(1, 0);
  port.Command(448);
  EXPECT_EQ(port.Mailbox(1), 17u) << "the get op answers the kept count";
  model.SetOpAnswer(1824, {0x80000, 0, 0});
  port.Command(1824);
  EXPECT_EQ(port.Mailbox(1), 0x80000u);
  // The first list is the answer for the mailboxes, the second the block's words. While the block
  // is unread mailbox 0 shows 5; the answer's 2 appears once the last word is out.
  model.QueueBlock(1442, {{2, 0, 0}, {0x11112222, 0x33334444}});
  port.Command(1442);
  EXPECT_EQ(port.Mailbox(0), 5u) << "a block follows";
  std::vector<uint32_t> words;
  for (int i = 0; i < 2; ++i) {
    // Each read of register 240 moves the block on by a half word, low half first. The low half
    // needs a statement of its own, since the order in which | evaluates its operands is not
    // fixed.
    const uint32_t low = port.Read(240);
    words.push_back(uint32_t{port.Read(240)} << 16 | low);
  }
  EXPECT_EQ(words, (std::vector<uint32_t>{0x11112222, 0x33334444}));
  EXPECT_EQ(port.Mailbox(0), 2u) << "the block is out";
  // Five commands were sent, but the one given to the held DSP is not recorded: 449, 448, 1824 and
  // 1442 remain.
  EXPECT_EQ(model.Ops().size(), 4u);
}

TEST(A3ModelTest, TheTwoWireBusReadsTheSensorsRegister) {
  AnapciSim::A3Model model;
  A31Port port(model);
  model.SetSensorRegister(0x31, 0x42);
  // Asks for a start (1) or stop (2), and returns register 139 as read before and after the
  // request is taken back: 0 means no longer pending, then comes the bus state.
  auto condition = [&](uint16_t command) {
    port.Write(139, command);
    const uint16_t pending = port.Read(139);
    port.Write(139, 0);
    return std::pair{pending, port.Read(139)};
  };
  // The byte sits in bits 8 to 1; the 1 in bit 0 leaves the line free for the device's
  // acknowledge.
  auto send = [&](uint8_t byte) { port.Write(176, static_cast<uint16_t>(byte << 1 | 1)); };
  EXPECT_EQ(condition(1), (std::pair<uint16_t, uint16_t>{0, 0x08})) << "start: the bus is ours";
  // Address 0x18 with a low bit of 0 means writing; the next byte, 0x31, picks the sensor's
  // register for the read that follows.
  send(0x18 << 1);
  send(0x31);
  EXPECT_EQ(condition(2), (std::pair<uint16_t, uint16_t>{0, 0x10})) << "stop: the bus is idle";
  condition(1);
  send(0x18 << 1 | 1);
  // Eight 1 bits leave the data line to the sensor, and the 0 in bit 0 is the host's acknowledge.
  // The answer has the same layout: 0x42 << 1 is 0x84.
  port.Write(176, 0x1FE);
  EXPECT_EQ(port.Read(176), 0x42 << 1);
}

}  // namespace
