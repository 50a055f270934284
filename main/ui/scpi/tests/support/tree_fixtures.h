#pragma once
// A root of this test program only: TESTfault, whose leaf fails its preset
// while armed.
//
// The array the format tests read is the program's own
// CALCulate:FP:DATA:TDATa: without an instrument it keeps what it is set
// to (kTestArraySet, then kTestArrayQuery answers TestArray()).
#include <vector>

namespace common_test {

// Registers TESTfault; the instrument calls it on its UI thread after the
// program's own registration, before it grows the tree.
void RegisterTestRoots();
inline constexpr const char* kTestArraySet = "CALC:FP:DATA:TDAT 1.5,-2.25,1e-3";
inline constexpr const char* kTestArrayQuery = "CALC:FP:DATA:TDAT?";
const std::vector<double>& TestArray();
// While armed, the preset of TESTfault:VALue raises -200.
void ArmPresetFault(bool armed);

}  // namespace common_test
