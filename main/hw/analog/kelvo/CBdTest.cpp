// Board test elements, limits and reports.
#include "hw/analog/kelvo/CBdTest.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "hw/analog/IKelvoCtrl.h"
#include "hw/analog/common/AnaConfig.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/kelvo/KelvoFiles.h"

using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace Kelvo {
namespace {

// Builds each board's test from a static row table and judges every reading against inclusive
// limits. A constructor turns its rows into elements that hold a reading closure, and nothing is
// measured until Execute runs them in table order and stores value and passed in each element.
// GetFailCode and Report only read those stored results, so they describe the latest Execute.
// Limits reach the elements by list position from an image or another test, but by element name
// from a limit file. Elements start disabled, so a test run before its limits are loaded passes
// with everything skipped.
constexpr std::size_t kLimitEntry = 12;

// One reading through the controller.
class CElement final : public CTestElement {
 public:
  using Reading = std::function<std::optional<double>()>;
  CElement(std::string name, std::int32_t bit, Reading reading)
      : CTestElement(std::move(name), bit), reading_(std::move(reading)) {}
  std::optional<double> Measure() override { return reading_(); }

 private:
  Reading reading_;
};

// Only a negative status counts as failure. The empty result keeps a failed measurement apart from
// a true 0 V reading, which many limits would accept.
std::optional<double> DcBus(IKelvoCtrl& ctrl, int points) {
  double volts = 0.0;
  if (ctrl.GetDcbusMeasure(100, points, volts) < 0) return std::nullopt;
  return volts;
}

std::optional<double> Fbus(IKelvoCtrl& ctrl, int source) {
  double frequency = 0.0;
  bool overflow = false;
  if (ctrl.GetFbusmeasure(source, frequency, overflow) < 0) return std::nullopt;
  return frequency;
}

struct Row {
  const char* name;
  int source;  // -1: the frequency element
  // ORed into the failure word, so the bits within one table must be distinct.
  std::int32_t bit;
};

// Row order fixes the element order, and a limit image carries no names, so moving or inserting a
// row assigns the limits of stored images to other elements.
constexpr Row kA4Rows[] = {
    {"A4_DCBUS_P13R5VY", 0, 0x1},  {"A4_DCBUS_P13R5VA", 1, 0x2},  {"A4_DCBUS_P7R7VA", 2, 0x4},
    {"A4_DCBUS_P5VA", 3, 0x8},     {"A4_DCBUS_P5VD", 4, 0x10},    {"A4_DCBUS_N13R5VA", 5, 0x20},
    {"A4_DCBUS_N5VA", 6, 0x40},    {"A4_DCBUS_RF_SMPL", 17, 0x80}, {"A4_DCBUS_GND", 19, 0x100},
    {"A4_FBUS_REF", -1, 0x200},
};
constexpr Row kA5Rows[] = {
    {"A5_DCBUS_P5V", 0, 0x1},       {"A5_DCBUS_P13V", 1, 0x2},      {"A5_DCBUS_N13V", 2, 0x4},
    {"A5_DCBUS_LVL10MHZ", 6, 0x8},  {"A5_DCBUS_LVL20MHZ", 5, 0x10}, {"A5_DCBUS_LVL100MHZ", 4, 0x20},
};
constexpr Row kA6Rows[] = {
    {"A6_DCBUS_ACOM", 7, 0x1}, {"A6_DCBUS_P5VA_CH1", 0, 0x2}, {"A6_DCBUS_P5VA_CH2", 1, 0x4}, {"A6_DCBUS_N5VA", 2, 0x8},
};
// A channel 2 bit is the matching channel 1 bit shifted left by 16, for example OVEN_MON 0x400 and
// 0x4000000. 0x1000000 and 0x2000000 stay free because N12V and P5V have rows for channel 1 only;
// the two shared rows follow from 0x10000000.
constexpr Row kA12Rows[] = {
    {"A12_DCBUS_P12V_MPS_CH1", 0, 0x1},        {"A12_DCBUS_P5V_MPS_CH1", 1, 0x2},
    {"A12_DCBUS_N12V_MPS_CH1", 2, 0x4},        {"A12_DCBUS_P3_3V_MPS_CH1", 3, 0x8},
    {"A12_DCBUS_P15V_PS_CH1", 4, 0x10},        {"A12_DCBUS_P9V_PS_CH1", 5, 0x20},
    {"A12_DCBUS_N15V_PS_CH1", 6, 0x40},        {"A12_DCBUS_P12V_CH1", 7, 0x80},
    {"A12_DCBUS_N12V_CH1", 9, 0x100},          {"A12_DCBUS_P5V_CH1", 10, 0x200},
    {"A12_DCBUS_OVEN_MON_CH1", 12, 0x400},     {"A12_DCBUS_EFC_CH1", 24, 0x800},
    {"A12_DCBUS_P12V_MPS_CH2", 16, 0x10000},   {"A12_DCBUS_P5V_MPS_CH2", 17, 0x20000},
    {"A12_DCBUS_N12V_MPS_CH2", 18, 0x40000},   {"A12_DCBUS_P3_3V_MPS_CH2", 19, 0x80000},
    {"A12_DCBUS_P15V_PS_CH2", 20, 0x100000},   {"A12_DCBUS_P9V_PS_CH2", 21, 0x200000},
    {"A12_DCBUS_N15V_PS_CH2", 22, 0x400000},   {"A12_DCBUS_P12V_CH2", 23, 0x800000},
    {"A12_DCBUS_OVEN_MON_CH2", 13, 0x4000000}, {"A12_DCBUS_EFC_CH2", 25, 0x8000000},
    {"A12_DCBUS_ADVREF", 26, 0x10000000},      {"A12_FBUS_CLK24M", -1, 0x20000000},
};

// Left-aligned in width characters filled with fill; longer text is kept.
std::string Pad(const std::string& text, std::size_t width, char fill) {
  // The size test comes first because the unsigned subtraction would wrap for text longer than
  // width.
  return text.size() >= width ? text : text + std::string(width - text.size(), fill);
}

}  // namespace

bool CTestElement::Execute() {
  if (!enabled) {
    // A skipped element drops its old value and counts as passed, so it adds no bit to the failure
    // word.
    value = 0.0;
    passed = true;
    return passed;
  }
  const std::optional<double> reading = Measure();
  value = reading.value_or(0.0);
  // The reading is tested before the limits because a failed one is stored as 0.0, which limits
  // such as -1 to 1 would accept. A NaN reading fails, as both comparisons are false.
  passed = reading && lower <= value && value <= upper;
  return passed;
}

bool CBdTest::Execute() {
  bool all = true;
  // Execute stands left of && on purpose: with the operands swapped, the first failure would
  // short-circuit the remaining elements and leave their old results in place.
  for (auto& element : elements_) all = element->Execute() && all;
  return all;
}

std::int32_t CBdTest::GetFailCode() const {
  // If only P13V and LVL20MHZ fail on the A5 board, the code is 0x2 | 0x10 = 0x12. Before the
  // first Execute it is 0, since passed starts out true.
  std::int32_t code = 0;
  for (const auto& element : elements_)
    if (!element->passed) code |= element->Bit();
  return code;
}

// Replaces the caller's text and returns the same string. A passed 5.01 V reading of A5_DCBUS_P5V
// gives the name filled to 30 characters with underscores, a tab, "true____", a tab and "5.01".
std::string& CBdTest::Report(std::string& text) const {
  text.clear();
  for (const auto& e : elements_) {
    text += Pad(e->Name(), 30, '_') + "\t";
    if (e->enabled) {
      char number[32];
      std::snprintf(number, sizeof number, "%g", e->value);
      text += Pad(e->passed ? "true" : "false", 8, '_') + "\t" + number;
    } else {
      text += "skipped....";
    }
    text += "\n";
  }
  return text;
}

void CBdTest::AddElement(std::unique_ptr<CTestElement> element) { elements_.push_back(std::move(element)); }

std::int32_t CBdTest::GetLimitImage(std::uint8_t* destination, std::size_t room) const {
  // Six elements need 4 + 12 * 6 = 76 bytes. The room is checked before the first write, so a
  // refused call leaves the destination untouched.
  const std::size_t size = 4 + kLimitEntry * elements_.size();
  if (size > room) return 0;
  const auto n = static_cast<std::int32_t>(elements_.size());
  std::memcpy(destination, &n, 4);
  std::uint8_t* at = destination + 4;
  for (const auto& e : elements_) {
    const std::int32_t enabled = e->enabled ? 1 : 0;
    // The image holds floats, so a limit such as 0.1 comes back from it as the nearest float
    // rather than the same double.
    const float lower = static_cast<float>(e->lower), upper = static_cast<float>(e->upper);
    std::memcpy(at, &enabled, 4);
    std::memcpy(at + 4, &lower, 4);
    std::memcpy(at + 8, &upper, 4);
    at += kLimitEntry;
  }
  return static_cast<std::int32_t>(size);
}

std::int32_t CBdTest::SetLimitImage(const std::uint8_t* source, int available) {
  // Cleared first, so a refused image leaves the test marked invalid while its elements keep their
  // former limits.
  limitsValid_ = false;
  if (available < 4) return 0;
  std::int32_t n = 0;
  std::memcpy(&n, source, 4);
  // Computed in 64 bits because n is unchecked input and 12 * n could overflow an int32.
  const long long size = 4 + 12LL * n;
  // The whole image is checked before any element changes. With six elements, a count of 6 and 75
  // bytes available, this returns 4, since 76 are needed.
  if (n != static_cast<std::int32_t>(elements_.size()) || size < 0 || available < size) return 4;
  const std::uint8_t* at = source + 4;
  for (auto& e : elements_) {
    std::int32_t enabled = 0;
    float lower = 0, upper = 0;
    std::memcpy(&enabled, at, 4);
    std::memcpy(&lower, at + 4, 4);
    std::memcpy(&upper, at + 8, 4);
    e->enabled = enabled != 0;
    e->lower = lower;
    e->upper = upper;
    at += kLimitEntry;
  }
  limitsValid_ = true;
  return static_cast<std::int32_t>(size);
}

// Pairs the elements by position and compares only the counts, so both tests should be built from
// the same table. A different count changes nothing, not even the validity flag.
void CBdTest::CopyLimits(const CBdTest& other) {
  if (other.elements_.size() != elements_.size()) return;
  auto from = other.elements_.begin();
  for (auto& e : elements_) {
    e->enabled = (*from)->enabled;
    e->lower = (*from)->lower;
    e->upper = (*from)->upper;
    ++from;
  }
  limitsValid_ = other.limitsValid_;
}

void CBdTest::LoadLimits(const std::wstring& path) {
  limitsValid_ = false;
  CloseAnaConfigFile(path);
  for (auto& e : elements_) {
    const std::vector<double> values = GetAnaConfigValuesReq(e->Name(), path);
    // A throw here leaves the elements before this one with their new limits, but limitsValid_
    // stays false.
    if (values.size() != 3) throw AnaConfig::TagError{e->Name() + " Size", path};
    e->enabled = values[0] != 0;
    e->lower = values[1];
    e->upper = values[2];
  }
  limitsValid_ = true;
}

bool CBdTest::StoreLimits(const std::wstring& path) const {
  // The order enabled, lower, upper is the one LoadLimits expects. The keys are all set before the
  // single write of the file.
  for (const auto& e : elements_) SetAnaConfigValues(e->Name(), {e->enabled ? 1.0 : 0.0, e->lower, e->upper}, path);
  return WriteAnaConfigFile(path);
}

namespace {

// Adds a test's rows: DC-bus elements select their source through select,
// then measure with points; frequency elements read through fbus.
template <std::size_t N>
void AddRows(CBdTest& test, const Row (&rows)[N], const std::function<void(int)>& select, IKelvoCtrl& ctrl,
             int points, const std::function<std::optional<double>()>& fbus) {
  for (const Row& row : rows) {
    CElement::Reading reading;
    if (row.source < 0) {
      // Boards without a frequency row pass nullptr for fbus. Adding a row with source -1 to such
      // a table also needs a reader, because calling an empty std::function throws.
      reading = fbus;
    } else {
      const int source = row.source;
      // select is copied since the argument may be a temporary that is gone once the constructor
      // ends. The controller is held by reference and must outlive the test.
      reading = [select, &ctrl, source, points] {
        // The rows share one bus, so each reading selects its own source immediately before
        // measuring.
        select(source);
        return DcBus(ctrl, points);
      };
    }
    test.AddElement(std::make_unique<CElement>(row.name, row.bit, std::move(reading)));
  }
}

}  // namespace

CA4Test::CA4Test(IKelvoCtrl& ctrl, std::int32_t channel) : CBdTest(ctrl, channel) {
  // A local copy lets the closures capture the channel by value instead of reaching it through
  // this.
  const int ch = channel;
  AddRows(
      *this, kA4Rows,
      [&ctrl, ch](int source) { IgnoreResult(ctrl.SetDcbusSelectA4(ch, source, true), Unchecked::kStep); }, ctrl, 100,
      [&ctrl, ch] {
        // The DC bus is cleared before the channel's FBUS output is switched on. The output is
        // switched off again after a failed reading too, as Fbus reports failure by an empty
        // result.
        IgnoreResult(ctrl.SetDcbusClear(), Unchecked::kStep);
        IgnoreResult(ctrl.SetA4ChannelFbusselect(ch, 1), Unchecked::kStep);
        const std::optional<double> frequency = Fbus(ctrl, ch ? 2 : 0);
        IgnoreResult(ctrl.SetA4ChannelFbusselect(ch, -1), Unchecked::kStep);
        return frequency;
      });
}

CA5Test::CA5Test(IKelvoCtrl& ctrl, std::int32_t channel) : CBdTest(ctrl, channel) {
  const int ch = channel;
  AddRows(
      *this, kA5Rows,
      [&ctrl, ch](int source) { IgnoreResult(ctrl.SetDcbusSelectA5(ch, source, true), Unchecked::kStep); }, ctrl, 100,
      nullptr);
}

CA6Test::CA6Test(IKelvoCtrl& ctrl) : CBdTest(ctrl, 0) {
  // This board averages nothing visible here but asks for 10 points per reading, where the other
  // tests ask for 100; its one set of rows covers both channels, hence channel 0.
  AddRows(
      *this, kA6Rows, [&ctrl](int source) { IgnoreResult(ctrl.SetDcbusSelectA6(source, true), Unchecked::kStep); },
      ctrl, 10, nullptr);
}

CA12Test::CA12Test(IKelvoCtrl& ctrl) : CBdTest(ctrl, 0) {
  AddRows(
      *this, kA12Rows, [&ctrl](int source) { IgnoreResult(ctrl.SetDcbusSelectA12(source, true), Unchecked::kStep); },
      ctrl, 100,
      [&ctrl] {
        IgnoreResult(ctrl.SetDcbusClear(), Unchecked::kStep);
        // The clock is read at FBUS source 5 directly, without the per-channel output switching
        // that the A4 test needs.
        return Fbus(ctrl, 5);
      });
}

}  // namespace Kelvo
