#pragma once
// The trace analysis functions: statistics, integrated noise of a phase
// noise trace and linear regression, each an object registered under a
// name ("OFF", "statistics", "integ_noise", "linear_reg"). An instrument
// keeps the selected name per trace, runs the function over the X and Y
// values of the trace's data or memory inside an analysis range, and shows
// the formatted result lines in the trace's analysis box.
//
// Every function appends a fixed number of results, also for an empty
// range: statistics 3 (mean, sample standard deviation, peak-to-peak),
// integrated noise 6 (integrated noise in dB, integration width, RMS phase
// in rad and in deg, RMS jitter, residual FM), regression 2 (slope A,
// intercept B), "OFF" none.
//
// Thread: the UI thread (the registry is built on first use).
#include <string>
#include <string_view>
#include <vector>

namespace AnlyMgr {

// What the display security hides, as the instrument's display sees it:
// a read-out of class 1 (frequencies) or 2 (every other value), or a value
// shown in a unit (its class by the unit).
class IAnlySecurity {
 public:
  virtual bool IsSecured(int mask) const = 0;
  virtual bool IsUnitSecured(std::string_view unit) const = 0;

 protected:
  ~IAnlySecurity() = default;
};

class CAnlyFunc {
 public:
  virtual ~CAnlyFunc() = default;
  // Appends the function's results to pvOut. vParam: integrated noise
  // takes three values (carrier frequency f0 in Hz, spur power S to add,
  // linear relative to the carrier, and the FM term F to add in Hz^2); the
  // others none.
  virtual void Compute(const std::vector<double>& vX, const std::vector<double>& vY,
                       const std::vector<double>& vParam, std::vector<double>* pvOut) const = 0;
  virtual std::string GetDisplayName() const = 0;
  // Appends the box lines of the results (as Compute gives them), with the
  // trace's units; values the display security hides are stars.
  virtual void FormatResults(const std::vector<double>& result, const std::string& xUnit,
                             const std::string& xDeltaUnit, const std::string& yUnit, const std::string& yDeltaUnit,
                             const IAnlySecurity& security, std::vector<std::string>* pv_result_str) const = 0;

  // Clears pvOut and computes over the points inside the range
  // (ExtractRange). xLog, the trace's logarithmic X axis, does not change
  // the range.
  void Execute(const std::vector<double>& vInX, const std::vector<double>& vInY, double xLo, double xHi, bool xLog,
               double yLo, double yHi, const std::vector<double>& vParam, std::vector<double>* pvOut) const;
};

// The function registered under the name; any other name gives "OFF".
const CAnlyFunc& GetAnlyFunc(std::string_view name);

// The points of an ascending X inside the range: X bounds inclusive within
// half a step of 13 significant digits, Y bounds exact and inclusive. The
// outputs are cleared first; X and Y of different sizes give nothing (a
// broken invariant).
void ExtractRange(const std::vector<double>& vInX, const std::vector<double>& vInY, double xLo, double xHi,
                  double yLo, double yHi, std::vector<double>* pvOutX, std::vector<double>* pvOutY);

// True for the ratio units "dB", "%" and "ppm".
bool IsRatioUnit(std::string_view unit);

// The start-up self test: the statistics over fixed vectors and ranges.
// Each failing case is reported as a broken invariant; true when all hold.
bool TestAnlyMgr();

}  // namespace AnlyMgr
