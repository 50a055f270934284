#pragma once
// Real values as the instrument answers them in a list: sign, twelve
// significant digits, three exponent digits ("+8.00000000000E+001"),
// separated by commas. Values of magnitude 1e-99 … 1e999 only.
//
// Thread: the test's thread.
#include <cstdio>
#include <string>
#include <vector>

namespace diagtest {

inline std::string Reals(const std::vector<double>& values) {
  std::string text;
  for (double v : values) {
    char one[32];
    std::snprintf(one, sizeof one, "%+.11E", v);
    std::string t = one;
    if (t.size() - t.find('E') == 4) t.insert(t.size() - 2, "0");  // two exponent digits become three
    text += (text.empty() ? "" : ",") + t;
  }
  return text;
}

// The answer of a real array holding 0, 1, … (count values).
inline std::string Ramp(int count) {
  std::vector<double> values;
  for (int i = 0; i < count; ++i) values.push_back(i);
  return Reals(values);
}

}  // namespace diagtest
