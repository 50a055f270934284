#include <cmath>
#include <string>

#include "MathUtil/NumText.h"
#include "analysis/AnlyMath.h"
#include "base/brell_ver.h"
#include "fpi_exports.h"

namespace {

const char* const kFunctionInfo[] = {"fpi_1.0", "Statistics", "Statistics", "1.00", BrellConst::kCopyright, "math"};
const char* const kResultLabels[] = {"Mean: ", "SDev: ", "PtoP: "};

// The number of values of a range; 0 for a null or reversed one.
long ValueCount(const double* first, const double* last) { return first && last && last > first ? last - first : 0; }

// The one result text, made on first use and released when the library is
// unloaded.
std::string& ResultText() {
  static std::string text;
  return text;
}

// Peak-to-peak of a range of at least one value: the first value stays the
// candidate until a later one is strictly larger (smaller).
double SpanOf(const double* first, const double* last) {
  double highest = *first, lowest = *first;
  for (const double* p = first + 1; p != last; ++p) {
    if (*p > highest) highest = *p;
    if (*p < lowest) lowest = *p;
  }
  return highest - lowest;
}

}  // namespace

extern "C" {

const char* FPI_GetFunctionInfo(uint32_t index) {
  return index < std::size(kFunctionInfo) ? kFunctionInfo[index] : "";
}

bool FPI_IsEnable() { return true; }

const char* FPI_GetParamLabel() { return ""; }

double* FPI_Execute(const double* first, const double* last, int32_t, double* out) {
  if (!out) return nullptr;
  const long count = ValueCount(first, last);
  double mean = 0, variance = 0;
  AnlyMgr::ComputeMeanVariance(first, last, mean, variance);
  out[0] = mean;
  out[1] = std::sqrt(variance);
  out[2] = count ? SpanOf(first, last) : 0.0;
  return out + 3;
}

const char* FPI_FormatText(const double* first, const double* last) {
  std::string& text = ResultText();
  text.clear();
  if (ValueCount(first, last) == 3) {
    for (int i = 0; i < 3; ++i) {
      text += kResultLabels[i];
      text += MathUtil::NumToEng(first[i], -6, 1, true, true, MathUtil::CDblTraits());
      text += '\n';
    }
  }
  return text.c_str();
}

}  // extern "C"
