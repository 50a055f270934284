#pragma once
// Small subtrees that stand in, in this test program only, for roots of
// other subsystems that the commands under test reach: DISPlay and MMEMory
// with two FP instruments of four traces each (their "#FP" and "#TRAC"
// selections), the display switch DISPlay:ENABle, and a root TESTfault
// whose leaf fails its preset while armed. The stand-ins exist only while
// the program has no such root; the tests that need them skip otherwise.
//
// The array the format tests read is the program's own
// CALCulate:FP:DATA:TDATa: without an instrument it keeps what it is set
// to (kTestArraySet, then kTestArrayQuery answers TestArray()).
#include <vector>

namespace common_test {

// Registers TESTfault and, where the program has no such roots, the
// stand-ins; the instrument calls it on its UI thread after the program's
// own registration, before it grows the tree.
void RegisterTestRoots();
bool HaveStandInRoots();
inline constexpr const char* kTestArraySet = "CALC:FP:DATA:TDAT 1.5,-2.25,1e-3";
inline constexpr const char* kTestArrayQuery = "CALC:FP:DATA:TDAT?";
const std::vector<double>& TestArray();
// While armed, the preset of TESTfault:VALue raises -200.
void ArmPresetFault(bool armed);

}  // namespace common_test
