#pragma once
// The downconverter's board tests: each measures its board's supply and
// monitor voltages on the DC test bus (and reference frequencies on the
// FBUS) through the controller and compares every reading with inclusive
// limits. A test reports a pass flag, a failure word (the bits of the
// failed elements) and a text report, and keeps its limits as a limit
// image (int32 count, then per element int32 enabled, float32 lower,
// float32 upper, little-endian) or as keys of a limit file (enabled,
// lower, upper under the element's name).
//
// An element without loaded limits is skipped; an enabled element whose
// measurement failed fails.
//
// Thread: none of their own; the controller's callers serialise their use.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>

class IKelvoCtrl;

namespace Kelvo {

class CTestElement {
 public:
  CTestElement(std::string name, std::int32_t bit) : name_(std::move(name)), bit_(bit) {}
  virtual ~CTestElement() = default;
  // Runs the check; stores and returns passed.
  virtual bool Execute();
  // The reading; empty when the measurement failed.
  virtual std::optional<double> Measure() = 0;

  const std::string& Name() const { return name_; }
  std::int32_t Bit() const { return bit_; }

  bool enabled = false;
  bool passed = true;
  double lower = 0.0;
  double upper = 0.0;
  double value = 0.0;

 private:
  std::string name_;
  std::int32_t bit_;
};

class CBdTest {
 public:
  CBdTest(IKelvoCtrl& ctrl, std::int32_t channel) : ctrl_(ctrl), channel_(channel) {}
  virtual ~CBdTest() = default;
  CBdTest(const CBdTest&) = delete;
  CBdTest& operator=(const CBdTest&) = delete;

  // Every element in order (all, even after a failure); true when all
  // passed.
  virtual bool Execute();
  virtual std::int32_t GetFailCode() const;
  virtual std::string& Report(std::string& text) const;

  void AddElement(std::unique_ptr<CTestElement> element);
  // Writes the limit image into room bytes; its length, 0 when it does not
  // fit.
  std::int32_t GetLimitImage(std::uint8_t* destination, std::size_t room) const;
  // Parses a limit image; the bytes consumed (4 for a wrong count or too
  // few bytes, 0 below 4 bytes).
  std::int32_t SetLimitImage(const std::uint8_t* source, int available);
  void CopyLimits(const CBdTest& other);
  // Throws AnaConfig::TagError for a missing key or a key without three
  // values (key text: the name and " Size").
  void LoadLimits(const std::wstring& path);
  // False when the file could not be written.
  bool StoreLimits(const std::wstring& path) const;
  bool LimitsValid() const { return limitsValid_; }
  std::size_t Count() const { return elements_.size(); }

 protected:
  IKelvoCtrl& Ctrl() { return ctrl_; }
  std::int32_t Channel() const { return channel_; }

 private:
  std::list<std::unique_ptr<CTestElement>> elements_;
  bool limitsValid_ = false;
  IKelvoCtrl& ctrl_;
  std::int32_t channel_;
};

class CA4Test final : public CBdTest {
 public:
  CA4Test(IKelvoCtrl& ctrl, std::int32_t channel);
};
class CA5Test final : public CBdTest {
 public:
  CA5Test(IKelvoCtrl& ctrl, std::int32_t channel);
};
class CA6Test final : public CBdTest {
 public:
  explicit CA6Test(IKelvoCtrl& ctrl);
};
class CA12Test final : public CBdTest {
 public:
  explicit CA12Test(IKelvoCtrl& ctrl);
};

}  // namespace Kelvo
