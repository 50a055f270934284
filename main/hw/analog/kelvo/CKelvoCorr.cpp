// Correction tables of the downconverter: XML files, EEPROM images and
// lookups.
#include "hw/analog/kelvo/CKelvoCorr.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "hw/analog/common/AnaConfig.h"
#include "hw/analog/common/CorrInterp.h"
#include "hw/analog/kelvo/KelvoFiles.h"
#include "stx/assert.h"

namespace Kelvo {
namespace {

// Truncates towards zero, then keeps the low 16 bits: 2048.9 gives 2048, 65537 gives 1 and -1
// gives 65535. There is no clamping, so the range is up to the tables.
std::uint16_t Word16(double v) { return static_cast<std::uint16_t>(static_cast<long long>(v)); }
// Codes a value in half steps, rounded to the nearest: 10.2 gives 20.9 and so 20, 10.25 gives 21,
// and 31.5 gives 63.
std::uint8_t Setting(double v) { return static_cast<std::uint8_t>(static_cast<long long>(2 * v + 0.5)); }

// Reads the arrays of one image in order; stops at the first array that
// does not fit.
class ImageIn {
 public:
  // The bytes are borrowed, not copied, so they must outlive the reader.
  ImageIn(const std::uint8_t* bytes, int available) : p_(bytes), n_(available) {}
  // Takes a count, then that many 16-bit words or 64-bit reals, all widened to double in the
  // table. Three words take 4 + 3 * 2 = 10 bytes; a count of 0 is legal and gives an empty table.
  // On a failure the table keeps what it held, and later calls do nothing.
  void Read(Table& t, bool word) {
    if (bad_) return;
    const int r = n_ - c_;
    if (r < 4) {
      // With fewer than 4 bytes left, adding 4 puts the position past the end, so the consumed
      // count exceeds the available one as callers are promised.
      c_ += 4;
      bad_ = true;
      return;
    }
    std::int32_t count = 0;
    // Arrays follow each other without padding and may start at an odd offset, so values are
    // copied out with memcpy instead of read through a cast pointer. The bytes are taken in the
    // host's order, which has to be little-endian to match the image.
    std::memcpy(&count, p_ + c_, 4);
    // Computed in 64 bits because a corrupt count times 8 would overflow an int and could then
    // pass the size check. The check comes before the resize, so such a count doesn't cause a huge
    // allocation either.
    const long long s = 4 + static_cast<long long>(count) * (word ? 2 : 8);
    if (count < 0 || s > r) {
      c_ = n_ + 1;
      bad_ = true;
      return;
    }
    t.resize(static_cast<std::size_t>(count));
    const std::uint8_t* at = p_ + c_ + 4;
    for (std::int32_t i = 0; i < count; ++i) {
      if (word) {
        std::uint16_t w = 0;
        std::memcpy(&w, at + 2 * i, 2);
        t[static_cast<std::size_t>(i)] = w;
      } else {
        std::memcpy(&t[static_cast<std::size_t>(i)], at + 8 * i, 8);
      }
    }
    c_ += static_cast<int>(s);
  }
  // Consumed bytes; valid when every array fitted.
  int Finish(bool& valid) const {
    valid = !bad_ && c_ <= n_;
    return c_;
  }

 private:
  const std::uint8_t* p_;
  int n_;
  int c_ = 0;
  bool bad_ = false;
};

// Appends tables in the layout ImageIn reads. After a table that does not fit, later smaller ones
// may still be written, but the result stays 0, so the buffer's content means nothing then.
class ImageOut {
 public:
  ImageOut(std::uint8_t* buffer, std::size_t room) : p_(buffer), room_(room) {}
  void Write(const Table& t, bool word) {
    const std::size_t s = 4 + t.size() * (word ? 2 : 8);
    // Tested before the first byte of the table is written, so nothing goes past the room given.
    if (pos_ + s > room_) {
      full_ = true;
      return;
    }
    const auto count = static_cast<std::int32_t>(t.size());
    std::memcpy(p_ + pos_, &count, 4);
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (word) {
        const std::uint16_t w = Word16(t[i]);
        std::memcpy(p_ + pos_ + 4 + 2 * i, &w, 2);
      } else {
        std::memcpy(p_ + pos_ + 4 + 8 * i, &t[i], 8);
      }
    }
    pos_ += s;
  }
  int Result() const { return full_ ? 0 : static_cast<int>(pos_); }

 private:
  std::uint8_t* p_;
  std::size_t room_;
  std::size_t pos_ = 0;
  bool full_ = false;
};

// Word tables are cut to 16 bits while loading, so the values in memory are already those an image
// can hold, and writing and rereading an image does not change them.
Table ReqList(const char* key, const std::wstring& path, bool word) {
  Table t = GetAnaConfigValuesReq(key, path);
  if (word)
    for (double& v : t) v = Word16(v);
  return t;
}

// A single value is kept as a table of one entry, so it goes through the same image code: a count
// of 1 and one word, 6 bytes.
Table ReqOne(const char* key, const std::wstring& path) { return {double(Word16(GetAnaConfigValueReq(key, path)))}; }

void CheckSize(bool equal, const std::string& text, const std::wstring& path) {
  if (!equal) throw AnaConfig::TagError{text, path};
}

double First(const Table& t, double def) { return t.empty() ? def : t.front(); }

std::string LevelKey(const char* prefix, std::size_t i) { return prefix + std::to_string(i); }

}  // namespace

// A4 ---------------------------------------------------------------------------

void CA4Corr::LoadXml(const std::wstring& path) {
  // Cleared first because any of the reads and checks below may throw. The tables may then be
  // partly replaced, but the object stays invalid and its lookups give their defaults.
  valid_ = false;
  CloseAnaConfigFile(path);
  up_ = ReqList("PreTuneFreqUp", path, false);
  down_ = ReqList("PreTuneFreqDown", path, false);
  pretuneDac_ = ReqList("PreTuneDAC", path, true);
  // Lookups pair an entry of one table with the entry of the same index in the other, so the
  // lengths must agree.
  CheckSize(up_.size() == down_.size() && up_.size() == pretuneDac_.size(),
            "PreTuneFreqUp/PreTuneFreqDown & PreTuneDAC Size", path);
  phDetFreq_ = ReqList("PhDetFreq", path, false);
  phDetDac_ = ReqList("PhDetDAC", path, true);
  CheckSize(phDetFreq_.size() == phDetDac_.size(), "PhDetFreq & PhDetDAC Size", path);
  smplrFreq_ = ReqList("SmplrRfFreq", path, false);
  smplrAtt_ = ReqList("SmplrRfAtt", path, false);
  CheckSize(smplrFreq_.size() == smplrAtt_.size(), "SmplrRfFreq & SmplrRfAtt Size", path);
  outFreq_ = ReqList("OutputAttFreq", path, false);
  outLevel_ = ReqList("OutputAttLevel", path, false);
  out1_.assign(outLevel_.size(), {});
  out2_.assign(outLevel_.size(), {});
  for (std::size_t i = 0; i < outLevel_.size(); ++i) {
    // Each level has one table per output, with the level's index in the key: OutputAtt1_L0,
    // OutputAtt2_L0, OutputAtt1_L1 and so on. They share the frequencies of OutputAttFreq, hence
    // the size check against that table.
    for (auto [prefix, tables] : {std::pair{"OutputAtt1_L", &out1_}, std::pair{"OutputAtt2_L", &out2_}}) {
      const std::string key = LevelKey(prefix, i);
      (*tables)[i] = ReqList(key.c_str(), path, false);
      CheckSize((*tables)[i].size() == outFreq_.size(), key, path);
    }
  }
  valid_ = true;
}

bool CA4Corr::StoreXml(const std::wstring& path) const {
  if (!valid_) return true;
  DropAndDeleteConfigFile(path);
  const std::pair<const char*, const Table*> tables[] = {
      {"PreTuneFreqUp", &up_},     {"PreTuneFreqDown", &down_}, {"PreTuneDAC", &pretuneDac_},
      {"PhDetFreq", &phDetFreq_},  {"PhDetDAC", &phDetDac_},    {"SmplrRfFreq", &smplrFreq_},
      {"SmplrRfAtt", &smplrAtt_},  {"OutputAttFreq", &outFreq_}, {"OutputAttLevel", &outLevel_}};
  for (const auto& [key, table] : tables) SetAnaConfigValues(key, *table, path);
  for (std::size_t i = 0; i < out1_.size(); ++i) {
    SetAnaConfigValues(LevelKey("OutputAtt1_L", i), out1_[i], path);
    if (i < out2_.size()) SetAnaConfigValues(LevelKey("OutputAtt2_L", i), out2_[i], path);
  }
  return SaveAndDropConfigFile(path);
}

// The order of the reads is the layout itself and must stay in step with WriteImage. After a read
// fails the rest are skipped, and Finish reports the image as invalid.
int CA4Corr::ReadImage(const std::uint8_t* bytes, int available, unsigned format) {
  valid_ = false;
  ImageIn in(bytes, available);
  in.Read(up_, false);
  // Formats below 2 hold one frequency table for the pretune DAC, which then serves both
  // directions.
  if (format >= 2)
    in.Read(down_, false);
  else
    down_ = up_;
  in.Read(pretuneDac_, true);
  in.Read(phDetFreq_, false);
  in.Read(phDetDac_, true);
  in.Read(smplrFreq_, false);
  in.Read(smplrAtt_, false);
  in.Read(outFreq_, false);
  in.Read(outLevel_, false);
  // The number of level tables comes from the level array just read, so that array has to precede
  // them. They are interleaved by level: output 1 then output 2 of level 0, then both of level 1.
  out1_.assign(outLevel_.size(), {});
  out2_.assign(outLevel_.size(), {});
  for (std::size_t i = 0; i < outLevel_.size(); ++i) {
    in.Read(out1_[i], false);
    in.Read(out2_[i], false);
  }
  bool valid = false;
  const int consumed = in.Finish(valid);
  valid_ = valid;
  return consumed;
}

int CA4Corr::WriteImage(std::uint8_t* buffer, std::size_t room) const {
  if (!valid_) return 0;
  ImageOut out(buffer, room);
  out.Write(up_, false);
  out.Write(down_, false);
  out.Write(pretuneDac_, true);
  out.Write(phDetFreq_, false);
  out.Write(phDetDac_, true);
  for (const Table* t : {&smplrFreq_, &smplrAtt_, &outFreq_, &outLevel_}) out.Write(*t, false);
  for (std::size_t i = 0; i < outLevel_.size(); ++i) {
    // A missing table is written as a bare count of 0, since the reader expects two tables for
    // every level and would otherwise lose its place.
    out.Write(i < out1_.size() ? out1_[i] : Table{}, false);
    out.Write(i < out2_.size() ? out2_[i] : Table{}, false);
  }
  return out.Result();
}

std::uint16_t CA4Corr::GetPretuneDac(double frequency, bool up) const {
  if (!valid_) return 0;
  return Word16(AnaHw::TableLookup(up ? up_ : down_, pretuneDac_, frequency, 0));
}

std::uint16_t CA4Corr::GetPfdGainDac(double frequency) const {
  if (!valid_) return 2000;
  return Word16(AnaHw::TableLookup(phDetFreq_, phDetDac_, frequency, 2000));
}

std::uint16_t CA4Corr::GetSamplerLevelDac(double frequency) const {
  if (!valid_) return 2000;
  return Word16(AnaHw::TableLookup(smplrFreq_, smplrAtt_, frequency, 2000));
}

std::uint8_t CA4Corr::GetSamplerAtt(double frequency) const {
  // 63 is the code of 31.5, the default given to the lookup below, so invalid data and a defaulted
  // lookup lead to the same setting.
  if (!valid_) return 63;
  return Setting(AnaHw::TableLookup(smplrFreq_, smplrAtt_, frequency, 31.5));
}

// Both outputs' values at the level, interpolated between the levels
// around it; a level table missing from an image counts as empty.
void CA4Corr::LevelValues(double level, double frequency, double& out1, double& out2) const {
  // An image may hold tables of differing lengths, so only levels that have a value and both
  // output tables take part.
  const std::size_t levels = std::min({outLevel_.size(), out1_.size(), out2_.size()});
  const AnaHw::Bracket b = AnaHw::FindBracket(level, std::span(outLevel_).first(levels));
  // The frequency is resolved within one level's table first; the index test makes an absent level
  // count as 0 instead of reading past the end.
  auto at = [&](const std::vector<Table>& tables, std::size_t i) {
    return i < levels ? AnaHw::TableLookup(outFreq_, tables[i], frequency, 0) : 0.0;
  };
  out1 = at(out1_, b.lo);
  out2 = at(out2_, b.lo);
  // A single bracketing entry needs no interpolation, and the interval between the levels would
  // have zero width.
  if (b.lo == b.hi) return;
  // Interpolates along the level axis between the two frequency results: with 4 at level 0 and 8
  // at level 10, level 5 gives 6.
  out1 = AnaHw::LinearInterp(outLevel_[b.lo], outLevel_[b.hi], out1, at(out1_, b.hi), level);
  out2 = AnaHw::LinearInterp(outLevel_[b.lo], outLevel_[b.hi], out2, at(out2_, b.hi), level);
}

void CA4Corr::GetOutputAttDacs(double level, double frequency, std::uint16_t& att1, std::uint16_t& att2) const {
  // Both outputs are set before the validity test, so the caller gets usable values on every
  // return.
  att1 = att2 = 2000;
  if (!valid_) return;
  double v1 = 0, v2 = 0;
  LevelValues(level, frequency, v1, v2);
  att1 = Word16(v1);
  att2 = Word16(v2);
}

// Draws on the same values as GetOutputAttDacs but codes them in half steps: 12.5 becomes 25 here,
// where the DAC version gives 12.
void CA4Corr::GetOutputAtts(double level, double frequency, std::uint8_t& att1, std::uint8_t& att2) const {
  att1 = att2 = 63;
  if (!valid_) return;
  double v1 = 0, v2 = 0;
  LevelValues(level, frequency, v1, v2);
  att1 = Setting(v1);
  att2 = Setting(v2);
}

// A5 ---------------------------------------------------------------------------

void CA5Corr::LoadXml(const std::wstring& path) {
  valid_ = false;
  CloseAnaConfigFile(path);
  dcOffset_ = ReqOne("DcOffsetDAC", path);
  vtune_ = ReqOne("VTuneDAC", path);
  valid_ = true;
}

bool CA5Corr::StoreXml(const std::wstring& path) const {
  if (!valid_) return true;
  DropAndDeleteConfigFile(path);
  SetAnaConfigValue("DcOffsetDAC", First(dcOffset_, 2048), path);
  SetAnaConfigValue("VTuneDAC", First(vtune_, 2048), path);
  return SaveAndDropConfigFile(path);
}

int CA5Corr::ReadImage(const std::uint8_t* bytes, int available) {
  valid_ = false;
  ImageIn in(bytes, available);
  in.Read(dcOffset_, true);
  in.Read(vtune_, true);
  bool valid = false;
  const int consumed = in.Finish(valid);
  valid_ = valid;
  return consumed;
}

int CA5Corr::WriteImage(std::uint8_t* buffer, std::size_t room) const {
  if (!valid_) return 0;
  ImageOut out(buffer, room);
  out.Write(dcOffset_, true);
  out.Write(vtune_, true);
  return out.Result();
}

// The fallback covers two cases: data that are not valid, and a valid image whose array has a
// count of 0, which leaves the table empty.
std::uint16_t CA5Corr::GetDcOffsetDac() const { return valid_ ? Word16(First(dcOffset_, 2048)) : 2048; }
std::uint16_t CA5Corr::GetVtuneDac() const { return valid_ ? Word16(First(vtune_, 2048)) : 2048; }

// A6 ---------------------------------------------------------------------------

namespace {

// The order is used in three places: it is the order of the arrays in the image, it indexes
// kA6Keys, and GetRfValue relies on each RF coefficient table directly following its frequency
// table. Moving an entry breaks stored images.
enum A6Table {
  kRfB1LowF, kRfB1LowC, kRfB1HighF, kRfB1HighC, kRfB2LowF, kRfB2LowC, kRfB2HighF, kRfB2HighC,
  kIfFreq, kIfMixB1Low, kIfMixB1High, kIfMixB2Low, kIfMixB2High, kIfPath, kIfGain1, kIfGain2, kIfAtt5,
  kThruF, kThruC, kLvlDcv, kLvlPower, kFrspF, kFrspC, kCurrentVal, kCurrentDac,
};

// Must stay in the order of A6Table, as the index is the only link between a key and its table.
constexpr const char* kA6Keys[CA6Corr::kTables] = {
    "RfBand1LowFreq", "RfBand1LowCoef", "RfBand1HighFreq", "RfBand1HighCoef", "RfBand2LowFreq",
    "RfBand2LowCoef", "RfBand2HighFreq", "RfBand2HighCoef", "IfFreq", "IfMixerBand1LowCoef",
    "IfMixerBand1HighCoef", "IfMixerBand2LowCoef", "IfMixerBand2HighCoef", "IfPathCoef", "IfGain1Coef",
    "IfGain2Coef", "IfAtt5Coef", "ThruPathFreq", "ThruPathCoef", "LevelMonLinDCV", "LevelMonLinPower",
    "LevelMonFRspsFreq", "LevelMonFRspsCoef", "CurrentVal", "CurrentDAC"};

// The x table each y table is checked against, with the text of a mismatch.
struct Pair {
  int x, y;
  const char* text;
};
// In every pair x comes before y in A6Table. LoadXml checks a pair as soon as y is loaded, so x
// must be there already.
constexpr Pair kA6Pairs[] = {
    {kRfB1LowF, kRfB1LowC, "RfBand1LowFreq & RfBand1LowCoef Size"},
    {kRfB1HighF, kRfB1HighC, "RfBand1HighFreq & RfBand1HighCoef Size"},
    {kRfB2LowF, kRfB2LowC, "RfBand2LowFreq & RfBand2LowCoef Size"},
    {kRfB2HighF, kRfB2HighC, "RfBand2HighFreq & RfBand2HighCoef Size"},
    {kIfFreq, kIfMixB1Low, "IfFreq & IfMixerBand1LowCoef Size"},
    {kIfFreq, kIfMixB1High, "IfFreq & IfMixerBand1HighCoef Size"},
    {kIfFreq, kIfMixB2Low, "IfFreq & IfMixerBand2LowCoef Size"},
    {kIfFreq, kIfMixB2High, "IfFreq & IfMixerBand2HighCoef Size"},
    {kIfFreq, kIfPath, "IfFreq & IfPathCoef Size"},
    {kIfFreq, kIfGain1, "IfFreq & IfGain1Coef Size"},
    {kIfFreq, kIfGain2, "IfFreq & IfGain2Coef Size"},
    {kIfFreq, kIfAtt5, "IfFreq & IfAtt5Coef Size"},
    {kThruF, kThruC, "ThruPathFreq & ThruPathCoef Size"},
    {kLvlDcv, kLvlPower, "LevelMonLinDCV & LevelMonLinPower Size"},
    {kFrspF, kFrspC, "LevelMonFRspsFreq & LevelMonFRspsCoef Size"},
    {kCurrentVal, kCurrentDac, "CurrentVal & CurrentDAC"},
};

// Whether the image of this format holds the table.
bool InFormat(int table, unsigned format) {
  // Format 0 has one mixer table per band, without the high-side ones.
  if (table == kIfMixB1High || table == kIfMixB2High) return format >= 1;
  if (table == kIfAtt5) return format >= 3;
  return true;
}

}  // namespace

void CA6Corr::LoadXml(const std::wstring& path) {
  valid_ = false;
  CloseAnaConfigFile(path);
  for (int i = 0; i < kTables; ++i) {
    // The current DAC table is the only one of 16-bit words; the same test appears in ReadImage
    // and WriteImage and has to agree in all three.
    tables_[i] = ReqList(kA6Keys[i], path, i == kCurrentDac);
    for (const Pair& pair : kA6Pairs)
      if (pair.y == i) CheckSize(tables_[pair.x].size() == tables_[pair.y].size(), pair.text, path);
  }
  valid_ = true;
}

bool CA6Corr::StoreXml(const std::wstring& path) const {
  if (!valid_) return true;
  DropAndDeleteConfigFile(path);
  for (int i = 0; i < kTables; ++i) SetAnaConfigValues(kA6Keys[i], tables_[i], path);
  return SaveAndDropConfigFile(path);
}

int CA6Corr::ReadImage(const std::uint8_t* bytes, int available, unsigned format) {
  valid_ = false;
  ImageIn in(bytes, available);
  for (int i = 0; i < kTables; ++i)
    if (InFormat(i, format)) in.Read(tables_[i], i == kCurrentDac);
  // The single mixer table of each band stands for both sides in format 0.
  if (format == 0) {
    tables_[kIfMixB1High] = tables_[kIfMixB1Low];
    tables_[kIfMixB2High] = tables_[kIfMixB2Low];
  }
  // The 5 dB pad gets its nominal power ratio, 10^(5 / 10) or about 3.162, once per IF frequency
  // so that the table pairs with IfFreq. This has to follow the reads, which supply the number of
  // frequencies.
  if (format < 3) tables_[kIfAtt5].assign(tables_[kIfFreq].size(), std::pow(10.0, 0.5));
  bool valid = false;
  const int consumed = in.Finish(valid);
  valid_ = valid;
  return consumed;
}

int CA6Corr::WriteImage(std::uint8_t* buffer, std::size_t room) const {
  if (!valid_) return 0;
  ImageOut out(buffer, room);
  // Writes every table, including those older formats lack, so the result has to be read as format
  // 3 or above.
  for (int i = 0; i < kTables; ++i) out.Write(tables_[i], i == kCurrentDac);
  return out.Result();
}

// Chooses the tables for the lookups that follow: harmonic and side pick the RF and mixer tables,
// the three flags pick the gain factors. It must be called before the value getters whenever the
// signal path changes.
void CA6Corr::SetMixing(double harmonic, bool lowSide, bool gain20, bool gain10, bool att) {
  STX_VERIFY_MSG(harmonic == 1 || harmonic == 3, "(harmonic==1)||(harmonic==3)");
  harmonic_ = harmonic;
  lowSide_ = lowSide;
  gain20_ = gain20;
  gain10_ = gain10;
  att_ = att;
}

// Setting 3 gives 10^0.3, about 1.995. Setting 7 gives 10^0.2, about 1.585, and the other 5 dB
// come from the IfAtt5Coef factor, so the att flag of SetMixing has to be on for settings of 5 and
// up.
double CA6Corr::AttenuatorScale(int setting) { return std::pow(10.0, 0.1 * (setting < 5 ? setting : setting - 5)); }

// 1.0 is the neutral factor: without data the correction products are left unchanged.
double CA6Corr::Lookup(int xTable, int yTable, double x) const {
  if (!valid_) return 1.0;
  return AnaHw::TableLookup(tables_[xTable], tables_[yTable], x, 1.0);
}

// Returns the coefficient table; its frequency table is the entry just before it in A6Table.
int CA6Corr::RfTable() const {
  if (harmonic_ == 1.0) return lowSide_ ? kRfB1LowC : kRfB1HighC;
  return lowSide_ ? kRfB2LowC : kRfB2HighC;
}

int CA6Corr::IfMixerTable() const {
  if (harmonic_ == 1.0) return lowSide_ ? kIfMixB1Low : kIfMixB1High;
  return lowSide_ ? kIfMixB2Low : kIfMixB2High;
}

CA6Conversion::CA6Conversion(const CA6Corr& corr, bool gain20, bool gain10, int attenuator)
    : corr_(corr), gain20_(gain20), gain10_(gain10), attenuator_(attenuator) {
  // The copied calibration brings its switches along, and some may be off. Setting them here
  // affects only the copy.
  corr_.SetStateRf(true);
  corr_.SetStateIfmixer(true);
  corr_.SetStateIfgainA(true);
  corr_.SetStateIfgainB(true);
  corr_.SetStateIfatt(true);
}

double CA6Conversion::Factor(int harmonic, bool lowSide, double ifFrequency, double rfFrequency) {
  constexpr int kThirdHarmonic = 3;
  // Harmonics below 2 use band 1 and the rest band 2, which keeps to the two values SetMixing
  // accepts. The test for more than 4 matches AttenuatorScale, which leaves out 5 dB from setting
  // 5 on. SetMixing must run before the getters below, as they read the state it sets.
  corr_.SetMixing(harmonic < 2 ? 1 : kThirdHarmonic, lowSide, gain20_, gain10_, attenuator_ > 4);
  return corr_.GetIfMixerValue(ifFrequency) * CA6Corr::AttenuatorScale(attenuator_) * corr_.GetRfValue(rfFrequency);
}

// G1, G2 and G3 under the mixing flags, in this order.
double CA6Corr::Gains(double f) const {
  // Two conditions guard each factor: the mixing flag says the stage is in the path, the state
  // switch says its correction is wanted. If either is off, the factor is 1.
  double g = 1.0;
  if (gain20_) g *= ifGainA_ ? Lookup(kIfFreq, kIfGain1, f) : 1.0;
  if (gain10_) g *= ifGainB_ ? Lookup(kIfFreq, kIfGain2, f) : 1.0;
  if (att_) g *= ifAtt_ ? Lookup(kIfFreq, kIfAtt5, f) : 1.0;
  return g;
}

double CA6Corr::GetIfMixerValue(double f) const {
  const double mixer = ifMixer_ ? Lookup(kIfFreq, IfMixerTable(), f) : 1.0;
  return mixer * Gains(f);
}

// Harmonic and side play no part in the path coefficient, but the gain factors still follow the
// flags of the last SetMixing.
double CA6Corr::GetIfPathValue(double f) const {
  const double path = ifPath_ ? Lookup(kIfFreq, kIfPath, f) : 1.0;
  return path * Gains(f);
}

double CA6Corr::GetRfValue(double f) const { return rf_ ? Lookup(RfTable() - 1, RfTable(), f) : 1.0; }

double CA6Corr::GetThruPathValue(double f) const { return thru_ ? Lookup(kThruF, kThruC, f) : 1.0; }

// The minimum is over the table the last SetMixing selected, whatever the state of the RF switch.
// The test for an empty table matters because min_element would return the end iterator, which
// must not be dereferenced.
double CA6Corr::GetMinRfCoef() const {
  const Table& t = tables_[RfTable()];
  return valid_ && !t.empty() ? *std::min_element(t.begin(), t.end()) : 1.0;
}

double CA6Corr::GetMinIfMixerCoef() const {
  const Table& t = tables_[IfMixerTable()];
  return valid_ && !t.empty() ? *std::min_element(t.begin(), t.end()) : 1.0;
}

double CA6Corr::GetIfLevelPower(double volts, double frequency) const {
  if (!valid_) return 1.0;
  const Table& v = tables_[kLvlDcv];
  const Table& p = tables_[kLvlPower];
  // The two tables of an image may differ in length, so only the entries both have are used; with
  // none, the power stays 1.0.
  const std::size_t n = std::min(v.size(), p.size());
  double power = 1.0;
  if (n > 0) {
    const AnaHw::Bracket b = AnaHw::FindBracket(volts, std::span(v).first(n));
    // Voltage and power are interpolated on logarithmic scales: between 0.1 V with power 1 and 1 V
    // with power 100, about 0.316 V gives 10, where a straight line would give about 25.
    power = b.lo == b.hi ? p[b.lo] : AnaHw::LogLogInterp(v[b.lo], v[b.hi], p[b.lo], p[b.hi], volts);
  }
  return power * Lookup(kFrspF, kFrspC, frequency);
}

std::uint16_t CA6Corr::GetBiasDac(double bias) const {
  if (!valid_) return 2083;
  return Word16(AnaHw::TableLookup(tables_[kCurrentVal], tables_[kCurrentDac], bias, 2083));
}

// A12 --------------------------------------------------------------------------

namespace {
// Keys, defaults, values_ and the image share this order, and the getters at the end use the same
// indices.
constexpr const char* kA12Keys[4] = {"EFC1_DAC_NORMAL", "EFC1_DAC_SHIFT", "EFC2_DAC_NORMAL", "EFC2_DAC_SHIFT"};
constexpr double kA12Defaults[4] = {2048, 4095, 2048, 0};
}  // namespace

void CA12Corr::LoadXml(const std::wstring& path) {
  valid_ = false;
  CloseAnaConfigFile(path);
  for (int i = 0; i < 4; ++i) values_[i] = ReqOne(kA12Keys[i], path);
  valid_ = true;
}

bool CA12Corr::StoreXml(const std::wstring& path) const {
  if (!valid_) return true;
  DropAndDeleteConfigFile(path);
  // An empty table is stored as its default, so the file gets a value for each of the four keys
  // that LoadXml requires.
  for (int i = 0; i < 4; ++i) SetAnaConfigValue(kA12Keys[i], First(values_[i], kA12Defaults[i]), path);
  return SaveAndDropConfigFile(path);
}

int CA12Corr::ReadImage(const std::uint8_t* bytes, int available) {
  valid_ = false;
  ImageIn in(bytes, available);
  // With one value per table the four arrays take 4 * 6 = 24 bytes.
  for (Table& t : values_) in.Read(t, true);
  bool valid = false;
  const int consumed = in.Finish(valid);
  valid_ = valid;
  return consumed;
}

int CA12Corr::WriteImage(std::uint8_t* buffer, std::size_t room) const {
  if (!valid_) return 0;
  ImageOut out(buffer, room);
  for (const Table& t : values_) out.Write(t, true);
  return out.Result();
}

// The fallbacks in these four getters repeat kA12Defaults; a change to one needs the same change
// in the other, or a stored file would differ from what the getters report.
std::uint16_t CA12Corr::GetEfc1Normal() const { return Word16(valid_ ? First(values_[0], 2048) : 2048); }
std::uint16_t CA12Corr::GetEfc1Shift() const { return Word16(valid_ ? First(values_[1], 4095) : 4095); }
std::uint16_t CA12Corr::GetEfc2Normal() const { return Word16(valid_ ? First(values_[2], 2048) : 2048); }
std::uint16_t CA12Corr::GetEfc2Shift() const { return Word16(valid_ ? First(values_[3], 0) : 0); }

}  // namespace Kelvo
