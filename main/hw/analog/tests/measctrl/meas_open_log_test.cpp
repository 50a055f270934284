// Open logs each of its steps to "init_log.txt" before running it. The
// log files of a process go to the home of their first use, so this test
// has a program of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "meas_ctrl_rig.h"

namespace {

TEST(MeasOpenLogTest, OpenLogsItsElevenStepsInOrder) {
  torva::test::MeasCtrlRig rig;
  rig.Start();
  const std::vector<std::string> steps = {
      "Check analog board ID and Revision", "Initializing Kelvo...", "Initializing Kelvo event handler...",
      "Initializing A3...", "Initializing A2...", "Initializing A4(1)...", "Initializing A4(2)...",
      "Initializing A1...", "Initializing A6...", "Initializing DSP control...", "Reset measurement"};
  const std::set<std::string> known(steps.begin(), steps.end());
  std::ifstream in(rig.Sim().Home() / "log" / "init_log.txt");
  ASSERT_TRUE(in.is_open());
  std::vector<std::string> logged;
  for (std::string line; std::getline(in, line);)
    if (known.count(line)) logged.push_back(line);
  EXPECT_EQ(logged, steps);
}

}  // namespace
