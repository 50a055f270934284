// Start-up self test of the number utilities: every row of the worked
// cases (SelfTestCases.h). A failing row is reported as a broken invariant
// whose text is the call with what it gave and what the row expects.
#include "MathUtil/NumText.h"
#include "SelfTestCases.h"
#include "stx/assert.h"

namespace MathUtil {
namespace {

bool Check(const std::string& failure) {
  STX_ASSERT_MSG(failure.empty(), failure.c_str());
  return failure.empty();
}

template <class Row>
bool RunRows(std::span<const Row> rows) {
  bool ok = true;
  for (const Row& row : rows) ok &= Check(Cases::Failure(row));
  return ok;
}

}  // namespace

bool TestMathUtil() {
  bool ok = RunRows(Cases::RoundRows());
  ok &= RunRows(Cases::CompareRows());
  ok &= RunRows(Cases::NormRows());
  ok &= RunRows(Cases::CheckRoundRows());
  ok &= RunRows(Cases::StepRows());
  ok &= RunRows(Cases::EngRows());
  ok &= RunRows(Cases::FixedRows());
  ok &= RunRows(Cases::ParseRows());
  ok &= Check(Cases::Step125SequenceFailure());
  return ok;
}

}  // namespace MathUtil
