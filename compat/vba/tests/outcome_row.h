#pragma once
// A module and what the language makes of it, as one row: it runs to its
// end and reports (reported), fails at run time with an error at a line
// (number, line; reported is what it reported before), or is refused at
// load with a message that starts with refusal and names the line.
//
// Thread: the test's thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "vba/host/errors.h"
#include "vba/interp/interp.h"
#include "vba/tests/macro_run.h"

namespace vbatest {

struct OutcomeRow {
  const char* name;
  const char* source;
  const char* reported;
  int32_t number = 0;  // an error at run time
  int line = 0;        // of the error or the refusal
  const char* refusal = nullptr;
};

inline void ExpectOutcome(const OutcomeRow& row) {
  if (row.refusal) return ExpectRefusedAtLoad(row.source, row.refusal, row.line);
  if (row.number == 0) return ExpectReports({row.name, row.source, row.reported});
  Fixture f;
  compat_vba::RunFailure failure;
  compat_vba::RunEnd end = compat_vba::RunEnd::Missing;
  try {
    end = f.Run(row.source, &failure);
  } catch (const compat_vba::RuntimeError& e) {
    FAIL() << "refused at load: " << std::string(e.description.data(), e.description.size());
  }
  ASSERT_EQ(end, compat_vba::RunEnd::Failed);
  EXPECT_EQ(failure.number, row.number) << failure.description;
  EXPECT_EQ(failure.line, row.line);
  EXPECT_EQ(f.Log(), row.reported);
}

}  // namespace vbatest
