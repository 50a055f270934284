/*
 * Builds the text keys that link a point count to the arrays sized by it. The functions keep no
 * state, so equal arguments give equal names, which registration and lookup both rely on.
 */
#include "ui/scpi/SizeVarNames.h"

#include "base/BrellConst.h"
#include "stx/string.h"

namespace {

// The modes swept under SENSe share one form.
std::string SensePoints(int type, int n) { return stx::format("SENS_%s%d_SWE_POIN", BrellConst::InstTypeStr(type), n); }

}  // namespace

std::string PnPointsSizeName(int n) { return SensePoints(inst_PN, n); }
std::string SpPointsSizeName(int n) { return SensePoints(inst_SP, n); }
std::string AmPointsSizeName(int n) { return SensePoints(inst_AM, n); }
std::string BbPointsSizeName(int n) { return SensePoints(inst_BB, n); }
std::string FpPointsSizeName(int n) { return stx::format("SOUR_%s%d_SWE_POIN", BrellConst::InstTypeStr(inst_FP), n); }
std::string FpPointsSizeNameX3(int n) { return FpPointsSizeName(n) + "_x3"; }
std::string TrWidePointsSizeName(int n) {
  // WIDE or NARR keeps the two counts of one instance under separate names.
  return stx::format("SENS_%s%d_WIDE_SWE_POIN", BrellConst::InstTypeStr(inst_TR), n);
}
std::string TrNarrowPointsSizeName(int n) {
  return stx::format("SENS_%s%d_NARR_SWE_POIN", BrellConst::InstTypeStr(inst_TR), n);
}
std::string TrNarrowPointsSizeNameX3(int n) { return TrNarrowPointsSizeName(n) + "_x3"; }
// Swapped arguments still compile but name another variable: (1, 3) gives 1_TRAC3, (3, 1) gives
// 3_TRAC1.
std::string UserPointsSizeName(int n, int t) {
  return stx::format("CALC_%s%d_TRAC%d_DATA_POIN", BrellConst::InstTypeStr(inst_ZZ), n, t);
}
