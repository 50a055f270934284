// The markers' X limits in the program's own registry on the test thread:
// the lower-case leaves are reached only by the program's own command
// texts, and the limits are what bounds MARKer:X.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiMgr.h"
#include "instr/InstrBase.h"
#include "instr/Meas.h"
#include "support/registry_fixture.h"

namespace {

// The in-process answer of a real: a number with an optional multiplier
// letter ("100M").
double Number(const std::string& query) {
  std::string answer = ExecuteScpiLine(query);
  while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back()))) answer.pop_back();
  size_t used = 0;
  const double value = std::stod(answer, &used);
  if (used == answer.size()) return value;
  switch (answer[used]) {
    case 'T': return value * 1e12;
    case 'G': return value * 1e9;
    case 'M': return value * 1e6;
    case 'k': return value * 1e3;
    case 'm': return value * 1e-3;
    case 'u': return value * 1e-6;
    case 'n': return value * 1e-9;
    case 'p': return value * 1e-12;
    case 'f': return value * 1e-15;
  }
  ADD_FAILURE() << "unexpected answer " << answer;
  return value;
}

TEST(MarkerRegistry, TheXLimitsAreTheEndsOfTheTrace) {
  apptest::RegistryFixture f(true, 0, true, true);
  auto* meas = dynamic_cast<CMeas*>(f.Registry().get_meas_instance());
  ASSERT_NE(meas, nullptr);
  CInstrBase* pn = meas->FindInstr("PN1");
  ASSERT_NE(pn, nullptr);
  const std::vector<double> x = pn->GetXData(0);
  ASSERT_GT(x.size(), 20u);
  const std::string m = "CALC:PN:TRAC:MARK3:";
  ExecuteScpiLine(m + "STAT ON");
  EXPECT_EQ(Number(m + "x_start?"), x.front());
  EXPECT_EQ(Number(m + "x_stop?"), x.back());
  // Every marker of every trace has its own pair, also in the other modes.
  CInstrBase* fp = meas->FindInstr("FP1");
  ASSERT_NE(fp, nullptr);
  const std::vector<double> fx = fp->GetXData(2);
  ASSERT_FALSE(fx.empty());
  EXPECT_EQ(Number("CALC:FP:TRAC3:MARK10:x_start?"), fx.front());
  EXPECT_EQ(Number("CALC:FP:TRAC3:MARK10:x_stop?"), fx.back());
}

}  // namespace
