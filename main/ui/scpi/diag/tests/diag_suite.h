#pragma once
// The suite most DIAG end-to-end tests share: one program per suite on
// the dummy boards, reset before each test (*RST, or the reset a suite
// names), so that no test sees what another set.
//
// Thread: the test's thread.
#include <gtest/gtest.h>

#include "testing/program_fixtures.h"

namespace diagtest {

class ResetSuite : public torva::test::ProgramSuite {
 protected:
  static void SetUpTestSuite() { StartProgram(); }
  void SetUp() override {
    ProgramSuite::SetUp();
    ASSERT_EQ(Ask(ResetQuery()), "+1");
  }
  // The reset, a query that answers +1.
  virtual const char* ResetQuery() const { return "*RST;*OPC?"; }
};

}  // namespace diagtest
