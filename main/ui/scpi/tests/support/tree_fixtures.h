#pragma once
// Small subtrees that stand in, in this test program only, for roots of
// other subsystems that the commands under test reach: CALCulate, DISPlay
// and MMEMory with two FP instruments of four traces each (their "#FP" and
// "#TRAC" selections), the array query CALCulate:AM1:DATA:XDATa, the
// display switch DISPlay:ENABle, and a root TESTfault whose leaf fails its
// preset while armed. The stand-ins exist only while the program has no
// such root; the tests that need them skip otherwise.
#include <vector>

namespace common_test {

// Registers TESTfault and, where the program has no such roots, the
// stand-ins; the instrument calls it on its UI thread after the program's
// own registration, before it grows the tree.
void RegisterTestRoots();
bool HaveStandInRoots();
// The values CALCulate:AM1:DATA:XDATa? answers.
const std::vector<double>& StandInArray();
// While armed, the preset of TESTfault:VALue raises -200.
void ArmPresetFault(bool armed);

}  // namespace common_test
