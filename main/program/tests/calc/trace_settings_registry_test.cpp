// The trace processing and format settings in the program's own registry,
// the test thread being the UI thread: what each choice hands the trace's
// processing chain, which chain a TR format reaches, the settings that
// reach no chain while the trace measures something else, and which of
// the settings a state save writes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ScpiMgr/ScpiEntry.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiVar.h"
#include "base/BrellModes.h"
#include "instr/DataProcChain.h"
#include "instr/InstrBase.h"
#include "instr/InstrFP.h"
#include "instr/InstrSP.h"
#include "instr/InstrTR.h"
#include "instr/InstrZZ.h"
#include "instr/Meas.h"
#include "instr/chain/ProcChain.h"
#include "support/registry_fixture.h"
#include "ui/scpi/calc/CalcEntries.h"

namespace {

class TraceSettingsRegistry : public ::testing::Test {
 protected:
  TraceSettingsRegistry() : f_(true, 0, true, true) {
    meas_ = dynamic_cast<CMeas*>(f_.Registry().get_meas_instance());
  }
  CInstrBase& Instr(const char* name) { return *meas_->FindInstr(name); }
  CInstrTR& Tr() { return dynamic_cast<CInstrTR&>(Instr("TR1")); }
  CInstrFP& Fp() { return dynamic_cast<CInstrFP&>(Instr("FP1")); }

  apptest::RegistryFixture f_;
  CMeas* meas_ = nullptr;
};

// Hold and math travel as the chain's codes, which are not the positions
// of the choices, in every mode.
TEST_F(TraceSettingsRegistry, HoldAndMathChoicesReachTheChainAsItsCodes) {
  ASSERT_NE(meas_, nullptr);
  struct Row {
    const char* leaf;
    const char* choice;
    int code;
  };
  const Row rows[] = {
      {"HOLD", "MAX", 2},       {"HOLD", "MIN", 1},       {"HOLD", "OFF", 0},       {"MATH:FUNC", "ADD", 1},
      {"MATH:FUNC", "SUBT", 2}, {"MATH:FUNC", "MULT", 3}, {"MATH:FUNC", "DIV", 4},  {"MATH:FUNC", "NORM", 0},
  };
  for (inst_type type : BrellModes::kMenuOrder) {
    const BrellModes::ModeTraits& mode = BrellModes::kModes[type];
    const std::string name = std::string(mode.name) + "1";
    CInstrBase& instr = Instr(name.c_str());
    const int t = mode.traces - 1;  // the last trace: the index must be its own
    for (const Row& row : rows) {
      ExecuteScpiLine("CALC:" + name + ":TRAC" + std::to_string(t + 1) + ":" + row.leaf + " " + row.choice);
      const bool hold = std::string(row.leaf) == "HOLD";
      EXPECT_EQ(hold ? instr.GetChain(t)->GetHoldMode(t) : instr.GetChain(t)->GetMathOp(t), row.code)
          << name << " " << row.leaf << " " << row.choice;
    }
  }
}

TEST_F(TraceSettingsRegistry, TheLevelFormatsReachTheirChains) {
  ASSERT_NE(meas_, nullptr);
  struct Row {
    const char* command;
    const char* instr;
    const char* unit;
  };
  const Row rows[] = {
      {"CALC:SP:TRAC:FORM VHZ", "SP1", "V/Hz"},   {"CALC:SP:TRAC:FORM WATT", "SP1", "W"},
      {"CALC:SP:TRAC:FORM DBVH", "SP1", "dBV/Hz"}, {"CALC:SP:TRAC:FORM DBM", "SP1", "dBm"},
      {"CALC:BB:TRAC:FORM DBMH", "BB1", "dBm/Hz"}, {"CALC:BB:TRAC:FORM DBVH", "BB1", "dBV/Hz"},
  };
  for (const Row& row : rows) {
    ExecuteScpiLine(row.command);
    EXPECT_EQ(Instr(row.instr).GetTraceYUnit(0), row.unit) << row.command;
  }
}

// TRACe1 is the wide-band trace, the others narrow-band: the same choice
// is a different code on each chain.
TEST_F(TraceSettingsRegistry, TransientFormatsReachTheChainOfTheirTrace) {
  ASSERT_NE(meas_, nullptr);
  ExecuteScpiLine("CALC:TR:TRAC1:FORM:FREQ PPM");
  EXPECT_EQ(Tr().GetWideChain().GetFormat(0), 3);
  ExecuteScpiLine("CALC:TR:TRAC2:FORM:FREQ PPM");
  EXPECT_EQ(Tr().GetNarrowChain().GetFormat(1), 11);
  ExecuteScpiLine("CALC:TR:TRAC1:FORM:FREQ PCT");
  EXPECT_EQ(Tr().GetWideChain().GetFormat(0), 2);
  ExecuteScpiLine("CALC:TR:TRAC2:FORM:FREQ PCT");
  EXPECT_EQ(Tr().GetNarrowChain().GetFormat(1), 10);
  ExecuteScpiLine("CALC:TR:TRAC4:FORM:PHAS:UNIT RAD");
  EXPECT_EQ(Tr().GetNarrowChain().GetFormat(3), 8);
  ExecuteScpiLine("CALC:TR:TRAC4:FORM:PHAS:PREF:OFFS 1500");
  EXPECT_DOUBLE_EQ(Tr().GetPhaseRefOffset(3), 1500);
  ExecuteScpiLine("CALC:TR:TRAC4:FORM:PHAS:XREF 0.25");
  EXPECT_DOUBLE_EQ(Tr().GetPhaseXReference(3), 0.25);
  ExecuteScpiLine("CALC:TR:TRAC2:REF:FREQ 1e6");
  EXPECT_DOUBLE_EQ(Tr().GetNarrowChain().GetReferenceFrequency(1), 1e6);
}

// A setting of another parameter is stored and answered, and the chain
// keeps what it had.
TEST_F(TraceSettingsRegistry, SettingsOfAnotherParameterLeaveTheChainAlone) {
  ASSERT_NE(meas_, nullptr);
  const int narrowFormat = Tr().GetNarrowChain().GetFormat(1);
  ExecuteScpiLine("CALC:TR:TRAC2:FORM:PHAS:UNIT GRAD");
  EXPECT_EQ(Tr().GetNarrowChain().GetFormat(1), narrowFormat);
  EXPECT_EQ(ExecuteScpiLine("CALC:TR:TRAC2:FORM:PHAS:UNIT?"), "GRAD\n");
  const int phaseFormat = Tr().GetNarrowChain().GetFormat(3);
  ExecuteScpiLine("CALC:TR:TRAC4:FORM:FREQ PPM");
  EXPECT_EQ(Tr().GetNarrowChain().GetFormat(3), phaseFormat);

  CProcChainFP& fp = Fp().GetFpChain();
  const int powerFormat = fp.GetFormat(1);
  ExecuteScpiLine("CALC:FP:TRAC2:FORM:FREQ DHZ");
  EXPECT_EQ(fp.GetFormat(1), powerFormat);
  EXPECT_EQ(ExecuteScpiLine("CALC:FP:TRAC2:FORM:FREQ?"), "DHZ\n");
  ExecuteScpiLine("CALC:FP:TRAC1:FORM:FREQ PPM");
  EXPECT_EQ(fp.GetFormat(0), 10);
  ExecuteScpiLine("CALC:FP:TRAC4:FORM:FREQ HZV");
  EXPECT_EQ(fp.GetFormat(3), 1);
}

// The offset reads in the trace's difference unit and is hidden like its
// values: a level trace at the high level only, a frequency trace from low.
TEST_F(TraceSettingsRegistry, TheOffsetTakesTheUnitAndMaskOfItsTrace) {
  ASSERT_NE(meas_, nullptr);
  struct Row {
    const char* leaf;
    const char* unit;
    int mask;
  };
  const Row rows[] = {
      {"CALC:PN1:TRAC1:MATH:OFFS", "dB", 2},
      {"CALC:TR1:TRAC1:MATH:OFFS", "Hz", 1},
      {"CALC:TR1:TRAC3:MATH:OFFS", "dB", 2},
      {"CALC:AM1:TRAC1:MATH:OFFS", "dB", 2},
  };
  for (const Row& row : rows) {
    ExecuteScpiLine(std::string(row.leaf) + "?");
    auto* leaf = dynamic_cast<ScpiVar_REAL*>(FindScpiNodeByPath(row.leaf));
    ASSERT_NE(leaf, nullptr) << row.leaf;
    EXPECT_EQ(leaf->GetUnit(), row.unit) << row.leaf;
    EXPECT_EQ(leaf->GetSecurityMask(), row.mask) << row.leaf;
  }
}

// MEMorize sets memvalid; a set of memvalid leaves it reading ON.
TEST_F(TraceSettingsRegistry, MemoryValidReadsOnWhateverIsSent) {
  ASSERT_NE(meas_, nullptr);
  ExecuteScpiLine("CALC:PN1:TRAC1:DATA:memvalid OFF");
  EXPECT_EQ(ExecuteScpiLine("CALC:PN1:TRAC1:DATA:memvalid?"), "ON\n");
  ExecuteScpiLine("CALC:PN1:TRAC1:MATH:MEM");
  EXPECT_EQ(ExecuteScpiLine("CALC:PN1:TRAC1:DATA:memvalid?"), "ON\n");
  ExecuteScpiLine("CALC:PN1:TRAC1:MATH:FUNC SUBT");
  EXPECT_EQ(Instr("PN1").GetChain(0)->GetMathOp(0), 2);
}

// The state holds the data trace's settings; the memory trace's go only
// with the data arrays.
TEST_F(TraceSettingsRegistry, TheStateHoldsTheDataTraceSettingsOnly) {
  ASSERT_NE(meas_, nullptr);
  ExecuteScpiLine("CALC:PN:TRAC:HOLD MAX");
  ExecuteScpiLine("CALC:PN:TRAC:SMO:APER 2.5");
  ExecuteScpiLine("CALC:PN:TRAC:MATH:FUNC ADD");
  std::ostringstream state;
  RunSaveItems(state);
  const std::string text = state.str();
  for (const char* line : {"CALCulate:PN1:TRACe1:HOLD MAXimum", "CALCulate:PN1:TRACe1:MATH:FUNCtion ADD",
                           "CALCulate:PN1:TRACe1:MATH:OFFSet ", "CALCulate:PN1:TRACe1:SMOothing:STATe ",
                           "CALCulate:PN1:TRACe1:SMOothing:APERture 2.5"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  for (const char* name : {"smoomemo", "offsetmemo", "prefmemo", "xrefmemo", "TRACe1:PARameter", "TRACe4:PARameter"})
    EXPECT_EQ(text.find(name), std::string::npos) << name;
  for (const char* path : {"CALC:PN1:TRAC1:MATH:offsetmemo", "CALC:PN1:TRAC1:smoomemo:STAT",
                           "CALC:PN1:TRAC1:smoomemo:APER", "CALC:TR1:TRAC4:FORM:PHAS:prefmemo:OFFS",
                           "CALC:TR1:TRAC4:FORM:PHAS:xrefmemo"}) {
    ScpiItem* item = FindScpiNodeByPath(path);
    ASSERT_NE(item, nullptr) << path;
    EXPECT_TRUE(item->IsDataArray()) << path;
  }
  EXPECT_FALSE(FindScpiNodeByPath("CALC:PN1:TRAC1:HOLD")->IsDataArray());
}

// The copy carries the source's units and X scale type, and the
// annotation from PN and AM only.
TEST_F(TraceSettingsRegistry, ACopyCarriesUnitsScaleTypeAndAnnotation) {
  ASSERT_NE(meas_, nullptr);
  auto& user = dynamic_cast<CInstrZZ&>(Instr("USER1"));
  user.SetTraceAnnotation(2, "kept");
  ExecuteScpiLine("CALC:SP:TRAC:DATA:COPY 3");
  EXPECT_EQ(user.GetTraceYUnit(2), Instr("SP1").GetTraceYUnit(0));
  EXPECT_EQ(user.GetTraceXUnit(2), Instr("SP1").GetTraceXUnit(0));
  EXPECT_FALSE(user.IsTraceXLog(2));
  EXPECT_EQ(user.GetTraceAnnotation(2), "kept");

  ExecuteScpiLine("CALC:PN:TRAC:DATA:COPY 3");
  CInstrBase& pn = Instr("PN1");
  EXPECT_EQ(user.GetTraceYUnit(2), pn.GetTraceYUnit(0));
  EXPECT_EQ(user.GetTraceXUnit(2), "Hz");
  EXPECT_TRUE(user.IsTraceXLog(2));
  EXPECT_EQ(user.GetTraceAnnotation(2), pn.GetTraceAnnotation(0));
  EXPECT_EQ(user.GetXValues(2), pn.GetXData(0));
}

// X values a USER trace cannot take fail the copy before the destination
// changes.
TEST_F(TraceSettingsRegistry, ACopyOfUnusableXValuesChangesNothing) {
  ASSERT_NE(meas_, nullptr);
  auto& user = dynamic_cast<CInstrZZ&>(Instr("USER1"));
  user.SetTraceXData({1, 3, 3, 4}, 4);  // not strictly increasing
  const std::vector<double> before = user.GetXValues(5);
  try {
    ExecuteScpiLine("CALC:USER:TRAC5:DATA:COPY 6");
    ADD_FAILURE() << "the copy took X values that do not increase";
  } catch (const ScpiException& e) {
    EXPECT_EQ(e.code, ScpiMgr::kScpiIllegalParameter);
  }
  EXPECT_EQ(user.GetXValues(5), before);
}

// The parameter leaves cannot be set remotely; their Apply (a recall or
// another part of the program) sets the chain's parameter from the trace
// and re-establishes the format the trace's leaves hold.
TEST_F(TraceSettingsRegistry, ApplyingAParameterReestablishesTheTraceFormat) {
  ASSERT_NE(meas_, nullptr);
  ExecuteScpiLine("CALC:TR:TRAC4:FORM:PHAS:UNIT GRAD");
  Tr().SetNarrowTraceFormat(3, 7);
  FindScpiNodeByPath("CALC:TR1:TRAC4:PAR")->Apply();
  EXPECT_EQ(Tr().GetNarrowChain().GetParameter(3), 2);
  EXPECT_EQ(Tr().GetNarrowChain().GetFormat(3), 9);
  FindScpiNodeByPath("CALC:TR1:TRAC3:PAR")->Apply();
  EXPECT_EQ(Tr().GetNarrowChain().GetParameter(2), 1);
  EXPECT_EQ(Tr().GetNarrowChain().GetFormat(2), 2);

  CProcChainFP& fp = Fp().GetFpChain();
  ExecuteScpiLine("CALC:FP:TRAC1:FORM:FREQ PCT");
  Fp().SetTraceFormat(0, 0);
  FindScpiNodeByPath("CALC:FP1:TRAC1:PAR")->Apply();
  EXPECT_EQ(fp.GetParameter(0), 0);
  EXPECT_EQ(fp.GetFormat(0), 9);
  FindScpiNodeByPath("CALC:FP1:TRAC3:PAR")->Apply();
  EXPECT_EQ(fp.GetParameter(2), 2);
  EXPECT_EQ(fp.GetFormat(2), 7);
}

std::string Trimmed(std::string text) {
  text.erase(0, text.find_first_not_of(' '));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The entries: the offset's unit follows its trace (frequency-like units
// take the wide prefixes), apertures and far phase references read as
// plain numbers.
TEST_F(TraceSettingsRegistry, TheEntriesFollowTheirTraceAndWritePlainNumbers) {
  ASSERT_NE(meas_, nullptr);
  struct Row {
    const char* leaf;
    const char* unit;
    bool wide;
  };
  const Row rows[] = {
      {"CALC:PN1:TRAC1:MATH:OFFS", "dB", false},
      {"CALC:TR1:TRAC1:MATH:OFFS", "Hz", true},
      {"CALC:TR1:TRAC3:MATH:OFFS", "dB", false},
  };
  for (const Row& row : rows) {
    ScpiMgr::ScpiNumEntry* entry = ScpiEntry::GetNumEntry(FindScpiNodeByPath(row.leaf));
    ASSERT_NE(entry, nullptr) << row.leaf;
    EXPECT_EQ(entry->GetUnit(), row.unit) << row.leaf;
    EXPECT_EQ(entry->IsWideRange(), row.wide) << row.leaf;
  }
  struct Plain {
    const char* leaf;
    double value;
    const char* text;
  };
  const Plain plain[] = {
      {"CALC:PN1:TRAC1:SMO:APER", 1.25, "1.25"},
      {"CALC:FP1:TRAC1:SAP", 20, "20"},
      {"CALC:TR1:TRAC4:FORM:PHAS:XREF", 1001.07936, "1001.07936"},
  };
  for (const Plain& row : plain) {
    ScpiMgr::ScpiNumEntry* entry = ScpiEntry::GetNumEntry(FindScpiNodeByPath(row.leaf));
    ASSERT_NE(entry, nullptr) << row.leaf;
    EXPECT_EQ(Trimmed(entry->FormatValue(row.value)), row.text) << row.leaf;
  }
}

TEST(FrequencyLikeYUnit, LevelUnitsAreNotFrequencyLike) {
  for (const char* unit : {"dBc/Hz", "dBm", "dB", "W/Hz", "V", "A", "%", "deg", "rad", "grad", "s"})
    EXPECT_FALSE(BrellCalc::IsFrequencyLikeYUnit(unit)) << unit;
  for (const char* unit : {"Hz", "Hz/V", "ppm", "U", ""}) EXPECT_TRUE(BrellCalc::IsFrequencyLikeYUnit(unit)) << unit;
}

}  // namespace
