#pragma once
// The calibration corrections of one measurement channel, loaded from the
// channel's files below the calibration folder ("\sys\ifcal_chN.xml",
// "rfcal", "pllcal"): linear factors over frequency, one table selected at
// a time by the measurement's path, bandwidth, gain or attenuation.
//   CIfCorr:  5 paths x 4 IF bandwidths x 22 settings (noise, carrier, AC
//             levels); lookups outside the axis hold the end factor.
//   CRfCorr:  5 paths x 8 input attenuations; end factor held.
//   CPllCorr: 4 loop gains x 2 bandwidths x 2 modes; 1.0 outside the axis.
// Until a load completes (and after a failed one) every lookup gives 1.0.
// The revision-A layout (hardware before revision B) reads fewer tables:
// the rest are 1.0.
//
// Thread: the measurement controller's (the UI thread); no lock.
#include <optional>
#include <vector>

#include "hw/analog/meas/CalTables.h"

class CIfCorr {
 public:
  virtual ~CIfCorr() = default;
  // Throws AnaConfig::TagError ("Points" when below 1).
  void Load(const wchar_t* path);
  // 1: revision-A layout; anything else the default layout.
  void SetLayout(int layout) { revisionA_ = layout == 1; }
  // path type 0 "Low", 1 "High", 3 by sub (1 "IfDirACLow", 2 "IfDirACHigh",
  // 0 or 3 "IfDir"); bandwidth 0..3; group 0 noise, 1 carrier, 2 AC with
  // the level in dB choosing the setting. False, selection kept, when the
  // arguments name no table.
  bool Select(int type, int bandwidth, int group, double level, int sub);
  double Value(double f) const { return tables_.Value(f, AnaHw::CalEdge::kHold); }
  bool Apply(int count, const double* f, double* out) const;
  bool Apply(const std::vector<double>& f, std::vector<double>& out) const;
  // The factor of the table those arguments name (sub-path 3) at f, without
  // changing the selection; false (1.0) when they name none.
  bool GetValue(int type, int bandwidth, int group, double level, double f, double& value) const;
  bool IsValid() const { return tables_.IsValid(); }

  static std::optional<std::size_t> TableIndex(int type, int bandwidth, int group, double level, int sub);

 private:
  bool IsUnity(std::size_t index) const;
  AnaHw::CalTableSet tables_;
  bool revisionA_ = false;
};

class CRfCorr {
 public:
  virtual ~CRfCorr() = default;
  // Throws AnaConfig::TagError ("Points size" when below 1).
  void Load(const wchar_t* path);
  void SetLayout(int layout) { revisionA_ = layout == 1; }
  // Path as for CIfCorr; attenuation index 0..7 ("Att0".."Att35").
  bool Select(int type, int attenuation, int sub);
  double Value(double f) const { return tables_.Value(f, AnaHw::CalEdge::kHold); }
  bool Apply(int count, const double* f, double* out) const;
  bool Apply(const std::vector<double>& f, std::vector<double>& out) const;
  double MinValue() const { return tables_.MinValue(); }
  bool IsValid() const { return tables_.IsValid(); }

 private:
  AnaHw::CalTableSet tables_;
  bool revisionA_ = false;
};

class CPllCorr {
 public:
  virtual ~CPllCorr() = default;
  // Throws AnaConfig::TagError ("Points size" when below 1).
  void Load(const wchar_t* path);
  // gain in dB (groups below 5, 15, 45, else the last), loop bandwidth in
  // Hz (the narrower of the group's pair below its threshold), mode 0 wide
  // or 1 narrow.
  bool Select(double gain, double bandwidth, int mode);
  double Value(double f) const { return tables_.Value(f, AnaHw::CalEdge::kUnity); }
  bool Apply(int count, const double* f, double* out) const;
  bool Apply(const std::vector<double>& f, std::vector<double>& out) const;
  bool IsValid() const { return tables_.IsValid(); }

  static std::optional<std::size_t> TableIndex(double gain, double bandwidth, int mode);

 private:
  AnaHw::CalTableSet tables_;
};
