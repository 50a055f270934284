#pragma once
// The calibration of the downconverter's boards: one correction object per
// board half (A4 LO and A5 reference PLL per channel, each channel's half of
// the IF board A6, the A12 EFC DACs). Each object loads and stores its
// tables through an XML configuration file, reads and writes its part of
// the EEPROM correction image, and answers lookups; every lookup returns
// its default while the data are not valid.
//
// Images: arrays of a 32-bit little-endian count and the values (64-bit
// reals or 16-bit words), without padding. Readers take the format number
// of the correction record and fill in what older formats lack; writers
// write the complete layout into a buffer of the given room and return 0
// when the data are not valid or do not fit. Paired tables of an image are
// not checked against each other: lookups use the entries both have.
//
// Thread: none of their own; the controller's callers serialise its use.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Kelvo {

using Table = std::vector<double>;

class CCorrBase {
 public:
  virtual ~CCorrBase() = default;
};

class CA4Corr final : public CCorrBase {
 public:
  // Throws AnaConfig::TagError for a missing key or unequal counts.
  void LoadXml(const std::wstring& path);
  // False when the file could not be written (nothing to store is true).
  bool StoreXml(const std::wstring& path) const;
  // Bytes consumed (above available for an invalid image).
  int ReadImage(const std::uint8_t* bytes, int available, unsigned format);
  int WriteImage(std::uint8_t* buffer, std::size_t room) const;
  bool IsDataValid() const { return valid_; }

  std::uint16_t GetPretuneDac(double frequency, bool up) const;
  std::uint16_t GetPfdGainDac(double frequency) const;
  std::uint16_t GetSamplerLevelDac(double frequency) const;
  std::uint8_t GetSamplerAtt(double frequency) const;
  void GetOutputAttDacs(double level, double frequency, std::uint16_t& att1, std::uint16_t& att2) const;
  void GetOutputAtts(double level, double frequency, std::uint8_t& att1, std::uint8_t& att2) const;

 private:
  void LevelValues(double level, double frequency, double& out1, double& out2) const;

  bool valid_ = false;
  Table up_, down_, pretuneDac_, phDetFreq_, phDetDac_, smplrFreq_, smplrAtt_, outFreq_, outLevel_;
  std::vector<Table> out1_, out2_;
};

class CA5Corr final : public CCorrBase {
 public:
  void LoadXml(const std::wstring& path);
  // False when the file could not be written (nothing to store is true).
  bool StoreXml(const std::wstring& path) const;
  int ReadImage(const std::uint8_t* bytes, int available);
  int WriteImage(std::uint8_t* buffer, std::size_t room) const;
  bool IsDataValid() const { return valid_; }

  std::uint16_t GetDcOffsetDac() const;
  std::uint16_t GetVtuneDac() const;

 private:
  bool valid_ = false;
  Table dcOffset_, vtune_;
};

class CA6Corr final : public CCorrBase {
 public:
  static constexpr int kTables = 25;

  void LoadXml(const std::wstring& path);
  // False when the file could not be written (nothing to store is true).
  bool StoreXml(const std::wstring& path) const;
  int ReadImage(const std::uint8_t* bytes, int available, unsigned format);
  int WriteImage(std::uint8_t* buffer, std::size_t room) const;
  bool IsDataValid() const { return valid_; }

  // harmonic 1 (band 1) or 3 (band 2).
  void SetMixing(double harmonic, bool lowSide, bool gain20, bool gain10, bool att);
  // The scale of an IF step attenuator setting: 10^(a / 10), a the setting
  // below 5, else the setting - 5 (the 5 dB pad has a table of its own).
  static double AttenuatorScale(int setting);
  void SetStateRf(bool on) { rf_ = on; }
  void SetStateIfmixer(bool on) { ifMixer_ = on; }
  void SetStateIfgainA(bool on) { ifGainA_ = on; }
  void SetStateIfgainB(bool on) { ifGainB_ = on; }
  void SetStateIfatt(bool on) { ifAtt_ = on; }
  void SetStateThrupath(bool on) { thru_ = on; }
  void SetStateIfpath(bool on) { ifPath_ = on; }

  double GetIfMixerValue(double ifFrequency) const;  // value A
  double GetIfPathValue(double ifFrequency) const;   // value B
  double GetRfValue(double rfFrequency) const;       // value C
  double GetThruPathValue(double rfFrequency) const;  // value D
  double GetMinRfCoef() const;
  double GetMinIfMixerCoef() const;
  // Power at the detector voltage times the detector's response at f.
  double GetIfLevelPower(double volts, double frequency) const;
  std::uint16_t GetBiasDac(double bias) const;

 private:
  double Lookup(int xTable, int yTable, double x) const;
  double Gains(double ifFrequency) const;
  int RfTable() const;
  int IfMixerTable() const;

  bool valid_ = false;
  Table tables_[kTables];
  bool rf_ = true, ifMixer_ = true, ifGainA_ = true, ifGainB_ = true, ifAtt_ = true, thru_ = true, ifPath_ = true;
  double harmonic_ = 1.0;
  bool lowSide_ = false, gain20_ = false, gain10_ = false, att_ = false;
};

// A channel's IF path as its A6 calibration describes it for fixed IF
// gain stages and attenuator, every correction switch on: the factor that
// turns the power at the IF output into the power at the RF input (value A
// times value C times the attenuator's scale) when the RF mixes with the
// LO's harmonic 1 or 3 (another harmonic takes the nearer of them; lowSide:
// the RF lies below it). It keeps a copy of the calibration: a simulated
// accessory's IF output follows it.
class CA6Conversion {
 public:
  CA6Conversion(const CA6Corr& corr, bool gain20, bool gain10, int attenuator);
  double Factor(int harmonic, bool lowSide, double ifFrequency, double rfFrequency);

 private:
  CA6Corr corr_;
  bool gain20_, gain10_;
  int attenuator_;
};

class CA12Corr final : public CCorrBase {
 public:
  void LoadXml(const std::wstring& path);
  // False when the file could not be written (nothing to store is true).
  bool StoreXml(const std::wstring& path) const;
  int ReadImage(const std::uint8_t* bytes, int available);
  int WriteImage(std::uint8_t* buffer, std::size_t room) const;
  bool IsDataValid() const { return valid_; }

  std::uint16_t GetEfc1Normal() const;
  std::uint16_t GetEfc1Shift() const;
  std::uint16_t GetEfc2Normal() const;
  std::uint16_t GetEfc2Shift() const;

 private:
  bool valid_ = false;
  Table values_[4];
};

}  // namespace Kelvo
