// Refusals inside a preset or a recall, over the simulated boards: with a
// reset guard open a refusal does not raise, the pass notes it and goes on.
// A service leaf that reads a board's word to change one field of it then
// writes nothing when the board refused that read (the other fields would
// be written with what was never read), and it keeps reading back what the
// board holds; a downconverter reference mode the accessory refused leaves
// the lock status it last measured.
//
// Thread: the test's thread (the UI thread).
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiMgr.h"
#include "kernel/kelvox_firmware.h"
#include "support/simulated_boards.h"
#include "ui/scpi/ResetGuard.h"

namespace {

using apptest::BoardCommand;
using apptest::CommandFaults;
using apptest::FaultCalls;
using apptest::FaultKind;
using apptest::SimulatedBoards;

struct RefusedRead {
  const char* name;  // the case's
  const char* before;  // the settings before the pass
  const char* set;     // what the pass sets
  BoardCommand read;   // the read the board refuses
  std::vector<const char*> queries;  // what must read back as before
};

void PrintTo(const RefusedRead& row, std::ostream* out) { *out << row.name; }

BoardCommand Dsp(std::uint32_t id) { return {BoardCommand::Family::kDsp, id, false, {}}; }
BoardCommand Downconverter(const char* operation) { return {BoardCommand::Family::kDownconverter, 0, false, operation}; }

constexpr const char* kIfDac = ":DIAG:SERV:A6:CHAN1:IF:DAC:BIT0 1;BIT1 1;BIT2 0;VAL 50";
const std::vector<const char*> kIfDacQueries = {":DIAG:SERV:A6:CHAN1:IF:DAC:BIT0?", ":DIAG:SERV:A6:CHAN1:IF:DAC:BIT1?",
                                                ":DIAG:SERV:A6:CHAN1:IF:DAC:BIT2?", ":DIAG:SERV:A6:CHAN1:IF:DAC:VAL?"};
constexpr const char* kDetector = ":DIAG:SERV:A3:DET:MOD AM;BPF N8";
const std::vector<const char*> kDetectorQueries = {":DIAG:SERV:A3:DET:MOD?", ":DIAG:SERV:A3:DET:BPF?"};

const RefusedRead kRefusedReads[] = {
    // GetIfDac, GetDetectorMode, the reference mode's change.
    {"IfDacValue", kIfDac, ":DIAG:SERV:A6:CHAN1:IF:DAC:VAL 100", Dsp(0x11a0029), kIfDacQueries},
    {"IfDacBit", kIfDac, ":DIAG:SERV:A6:CHAN1:IF:DAC:BIT2 1", Dsp(0x11a0029), kIfDacQueries},
    {"DetectorMode", kDetector, ":DIAG:SERV:A3:DET:MOD FM", Dsp(0x1140019), kDetectorQueries},
    {"DetectorBandPass", kDetector, ":DIAG:SERV:A3:DET:BPF N2", Dsp(0x1140019), kDetectorQueries},
    {"ReferenceMode", ":DIAG:SERV:KELVO:REF:MODE INT", ":DIAG:SERV:KELVO:REF:MODE EXT",
     Downconverter("SetReferenceMode"), {":DIAG:SERV:KELVO:REF:MODE?", ":DIAG:SERV:KELVO:REF:STAT?"}},
};

class RefusedReadInAPass : public ::testing::TestWithParam<RefusedRead> {
 protected:
  std::vector<std::string> Read() {
    std::vector<std::string> values;
    for (const char* query : GetParam().queries) values.push_back(boards_.Ask(query).value_or("<no answer>"));
    return values;
  }

  CommandFaults faults_;
  SimulatedBoards boards_{faults_};
};

TEST_P(RefusedReadInAPass, WritesNothingAndReadsBackWhatTheBoardHolds) {
  const RefusedRead& row = GetParam();
  ASSERT_EQ(boards_.Problem(), "");
  // The downconverter's channel 1 reference reads low: its lock status is
  // not 0.
  if (KelvoxSim::DownconverterFirmware* firmware = boards_.Downconverter()) firmware->SetReferenceLow(0, true);
  ASSERT_EQ(boards_.Ask(std::string(row.before) + ";*OPC?"), "+1");
  ASSERT_EQ(boards_.Ask("SYST:ERR?"), "+0,\"No error\"");
  const std::vector<std::string> before = Read();
  const apptest::HeldState held = boards_.Held();
  {
    BrellScpiHost::CResetGuard pass;
    faults_.Arm({row.read, FaultKind::kFail, FaultCalls::kEvery});
    EXPECT_NO_THROW(ExecuteScpiLine(row.set)) << "inside a pass a refusal is noted, not raised";
    EXPECT_TRUE(faults_.Disarm().Met());
    EXPECT_TRUE(pass.Refused());
  }
  EXPECT_EQ(apptest::HeldDifference(held, boards_.Held()), "") << "the board was written";
  EXPECT_EQ(Read(), before);
  EXPECT_EQ(boards_.Ask("SYST:ERR?"), "+0,\"No error\"");
}

std::string ReadName(const ::testing::TestParamInfo<RefusedRead>& row) { return row.param.name; }

INSTANTIATE_TEST_SUITE_P(Leaves, RefusedReadInAPass, ::testing::ValuesIn(kRefusedReads), ReadName);

}  // namespace
