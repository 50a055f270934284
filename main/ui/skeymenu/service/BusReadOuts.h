#pragma once
// The texts the bus, test and AFC service pages show and write: a key's
// value line (an engineering value, a status word, a pass or fail word)
// and the AFC log file. Pure functions of their values.
//
// Thread: any (no state).
#include <string>
#include <vector>

namespace SkeyMenu::Service {

// value with its SI prefix and a blank before it, a blank for a plus sign,
// the screen's micro sign; digits significant digits (0: as many as needed,
// trailing zeros dropped): EngValue(1000, 5) gives " 1.0000 k".
std::string EngValue(double value, int digits);
// A board's status word: "hex " and lower-case hexadecimal digits without
// leading zeros ("hex 1a").
std::string StatusWord(long word);
// "OK" for a passed test, "Failed" otherwise.
std::string PassFail(bool passed);

// The AFC log as the AFC keeps it: one entry per iteration of the last
// run made while logging was on. Frequencies in Hz, voltages in V,
// sensitivities in Hz/V.
struct AfcLogData {
  int count = 0;
  double target = 0;
  std::vector<double> frequency;
  std::vector<double> voltage;
  std::vector<double> sensitivity;
};
// The log file's text: a header line, then one line per entry counted
// from 1 (the difference to the target in Hz, the frequency in MHz, the
// voltage, the sensitivity in MHz/V), every line ended by "\n". Entries
// beyond count or beyond any of the three lists are not written.
std::string AfcLogText(const AfcLogData& log);

}  // namespace SkeyMenu::Service
