#pragma once
// User types whose records a macro builds by the million or whose size
// doubles with each level: Pair (two Longs, a measurement's frequency and
// level), T0 to T40 (T0 two Longs, each further one two of the one below,
// 2^40 Pairs in all), P0 to P5 (P0 a Long, each further one 1,000 of the
// one below) and Named (a text). The tests of long statements and
// bench_macro declare the same types.
//
// Thread: any.
#include <string>

namespace torva::test {

inline std::string RecordTypes() {
  std::string out = "Type Pair\n Frequency As Long\n Level As Long\nEnd Type\n"
                    "Type Named\n Text As String\nEnd Type\n"
                    "Type T0\n f0 As Long\n f1 As Long\nEnd Type\n"
                    "Type P0\n v As Long\nEnd Type\n";
  for (int k = 1; k <= 40; ++k) {
    const std::string below = "T" + std::to_string(k - 1);
    out += "Type T" + std::to_string(k) + "\n f0 As " + below + "\n f1 As " + below + "\nEnd Type\n";
  }
  for (int k = 1; k <= 5; ++k)
    out += "Type P" + std::to_string(k) + "\n p(1 To 1000) As P" + std::to_string(k - 1) + "\nEnd Type\n";
  return out;
}

}  // namespace torva::test
