#pragma once
// The elements of the analog self test: a value element measures a number
// (scaled and offset, then compared with its limits, both included; a value
// that is not a number fails), a bool element passes or fails by itself. A
// disabled element passes with the value 0. The measurements reach the
// boards through the controller getters (HwGetters.h) and the DC and F
// buses through the measurement controller; a measurement whose controller
// or call delivers nothing compares as not a number and fails. The
// elements are rows over a few classes (MakeAnlgTestLists).
//
// Thread: the self test's caller.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace AnaHw {

// The clock of the DDR memory test's waits (a test's own in tests).
class ISelfTestClock {
 public:
  virtual ~ISelfTestClock() = default;
  virtual void SleepMs(int ms) = 0;
  // A millisecond tick that may wrap or go back.
  virtual uint32_t TickMs() = 0;
};

std::unique_ptr<ISelfTestClock> MakeSystemSelfTestClock();

}  // namespace AnaHw

class CAnlgTestElement_ {
 public:
  static constexpr int32_t kValueType = 0;
  static constexpr int32_t kBoolType = 1;

  CAnlgTestElement_(int32_t type, std::string name, int32_t code)
      : type_(type), name_(std::move(name)), code_(code) {}
  virtual ~CAnlgTestElement_() = default;
  CAnlgTestElement_(const CAnlgTestElement_&) = delete;
  CAnlgTestElement_& operator=(const CAnlgTestElement_&) = delete;

  virtual bool Test() = 0;
  bool Run() { return passed_ = Test(); }
  virtual void SetLimits(double /*lower*/, double /*upper*/, double /*scale*/, double /*offset*/) {}
  void SetEnable(bool on) { enabled_ = on; }
  bool IsEnabled() const { return enabled_; }
  const std::string& GetName() const { return name_; }
  int32_t GetType() const { return type_; }
  int32_t GetCode() const { return code_; }
  int32_t GetFailCode() const { return passed_ ? 0 : code_; }
  virtual double GetValue() const = 0;
  bool IsPassed() const { return passed_; }

 protected:
  bool enabled_ = false;

 private:
  int32_t type_;
  std::string name_;
  int32_t code_;
  bool passed_ = true;
};

class CAnlgTestElementValType_ : public CAnlgTestElement_ {
 public:
  CAnlgTestElementValType_(std::string name, int32_t code) : CAnlgTestElement_(kValueType, std::move(name), code) {}
  bool Test() override;
  void SetLimits(double lower, double upper, double scale, double offset) override;
  double GetValue() const override { return value_; }

 protected:
  virtual double Measure() = 0;

 private:
  double lower_ = 0;
  double upper_ = 0;
  double scale_ = 1.0;
  double offset_ = 0;
  double value_ = 0;
};

class CAnlgTestElementBoolType_ : public CAnlgTestElement_ {
 public:
  CAnlgTestElementBoolType_(std::string name, int32_t code) : CAnlgTestElement_(kBoolType, std::move(name), code) {}
  bool Test() override { return enabled_ ? Measure() : true; }
  double GetValue() const override { return IsPassed() ? 1.0 : 0.0; }

 protected:
  // True: passed.
  virtual bool Measure() = 0;
};

namespace AnaHw {

inline constexpr int kAnlgTestLists = 6;
using AnlgTestList = std::vector<std::unique_ptr<CAnlgTestElement_>>;

// The six lists in order, every element disabled; clock: the DDR test's.
std::vector<AnlgTestList> MakeAnlgTestLists(ISelfTestClock& clock);

}  // namespace AnaHw
