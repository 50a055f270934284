#pragma once
// Numeric entries of the band-marker leaves. Each finds its instrument by
// name at every use, so it outlives no instrument.
//
// XUnitEntry: a stimulus value in the X unit of the instrument's current
// trace (no unit while the span is 0), masked while X differences are.
// VariableResEntry: the centre and span entries, which step at a resolution
// taken from the band's other dimension (the unit of its tenth significant
// digit): a centre steps by the span's, a span by the centre's.
//
// Thread: the UI thread.
#include <string>

#include "ScpiMgr/ScpiEntry.h"
#include "ui/scpi/calc/CalcEntries.h"

class CInstrBase;

class XUnitEntry : public ScpiMgr::ScpiNumEntry {
 public:
  explicit XUnitEntry(std::string instrument) : instrument_(std::move(instrument)) {}
  std::string GetUnit() override;
  bool IsSecured() override;
  bool IsWideRange() override { return BrellCalc::IsFrequencyLikeYUnit(GetUnit()); }

 private:
  std::string instrument_;
};

class VariableResEntry : public ScpiMgr::ScpiNumEntry {
 public:
  VariableResEntry(std::string instrument, int trace, int band, double baseRes)
      : instrument_(std::move(instrument)), trace_(trace), band_(band), baseRes_(baseRes) {}
  double StepValue(double x, bool up) override;
  // The knob's speed does not change the step.
  double StepValueEx(double x, bool up, unsigned char magnitude) override;
  std::string GetStepName() override { return "1-2-5 step (variable resolution)"; }
  std::string GetStepNameEx() override { return "proportional step (variable resolution)"; }
  bool IsWideRange() override { return BrellCalc::IsFrequencyLikeYUnit(GetUnit()); }
  // The unit of the tenth significant digit of the band's other dimension,
  // at least the base resolution.
  double GetVariableResolution();

 protected:
  virtual bool OnX() const = 0;
  // Centre entries read the span, span entries the centre.
  virtual bool IsSpan() const = 0;
  CInstrBase* Instrument() const;
  int Trace() const { return trace_; }

 private:
  double Step(double x, bool up, bool proportional);

  std::string instrument_;
  int trace_;
  int band_;
  double baseRes_;
};

class BandMarkerXCenterEntry : public VariableResEntry {
 public:
  using VariableResEntry::VariableResEntry;
  std::string GetUnit() override;
  bool IsSecured() override;

 protected:
  bool OnX() const override { return true; }
  bool IsSpan() const override { return false; }
};

class BandMarkerXSpanEntry : public BandMarkerXCenterEntry {
 public:
  using BandMarkerXCenterEntry::BandMarkerXCenterEntry;
  // Only volts and seconds count as narrow.
  bool IsWideRange() override {
    const std::string unit = GetUnit();
    return unit != "V" && unit != "s";
  }

 protected:
  bool IsSpan() const override { return true; }
};

class BandMarkerYCenterEntry : public VariableResEntry {
 public:
  using VariableResEntry::VariableResEntry;
  std::string GetUnit() override;
  bool IsSecured() override;

 protected:
  bool OnX() const override { return false; }
  bool IsSpan() const override { return false; }
};

class BandMarkerYSpanEntry : public BandMarkerYCenterEntry {
 public:
  using BandMarkerYCenterEntry::BandMarkerYCenterEntry;
  std::string GetUnit() override;

 protected:
  bool IsSpan() const override { return true; }
};
