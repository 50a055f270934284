/*
 * Translates trigger source codes to mnemonics and back by a linear search of one table, so both
 * directions agree as long as each code and each mnemonic has a single row.
 */
#include "ui/scpi/TrigSource.h"

#include "base/MeasFace.h"
#include "stx/assert.h"

namespace {

struct SourceRow {
  int code;
  const char* mnemonic;
};
constexpr SourceRow kTrigSources[] = {
    {BrellInstr::kTrigSourceExternal, "EXTernal"},    {BrellInstr::kTrigSourceInternal, "INTernal"},
    {BrellInstr::kTrigSourceBus, "BUS"},              {BrellInstr::kTrigSourceNarrowVideo, "NVIDeo"},
    {BrellInstr::kTrigSourceWideVideo, "WVIDeo"},     {BrellInstr::kTrigSourceManual, "MANual"},
};

}  // namespace

namespace BrellScpiMeas {

// The comparison is exact, including case: "EXTernal" gives its code, while "EXT" or "external"
// runs into the assertion and then the internal source.
int TrigSourceFromStr(std::string_view mnemonic) {
  for (const SourceRow& row : kTrigSources)
    if (mnemonic == row.mnemonic) return row.code;
  STX_ASSERT_MSG(false, "unknown trigger source mnemonic");
  return BrellInstr::kTrigSourceInternal;
}

std::string TrigSourceToStr(int code) {
  for (const SourceRow& row : kTrigSources)
    if (code == row.code) return row.mnemonic;
  STX_ASSERT_MSG(false, "unknown trigger source code");
  return "INTernal";
}

}  // namespace BrellScpiMeas
