#pragma once
// The one loader behind the calibration corrections of the measurement
// controller (CIfCorr, CRfCorr, CPllCorr): a frequency axis ("Freq", Hz,
// ascending), a set of named factor tables over it (linear, 1.0 = none)
// and the selected table. A file holds "Points", "Freq" and one key per
// table; a table that the layout marks as unity is not read and becomes
// all 1.0.
//
// Thread: the measurement controller's (the UI thread); no lock.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace AnaHw {

// How a lookup treats frequencies outside the axis: the end factor holds
// (IF, RF, user corrections), or 1.0 (PLL, FLL corrections).
enum class CalEdge { kHold, kUnity };

class CalTableSet {
 public:
  // names: the table keys in table order; unity(i) says that table i is
  // 1.0 without being read; pointsTag: the tag of a "Points" below 1.
  // Throws AnaConfig::TagError (the key; "Freq size"; a key + " size")
  // and leaves the set invalid, the tables partly replaced.
  void Load(const wchar_t* path, std::span<const std::string> names, const std::function<bool(std::size_t)>& unity,
            const char* pointsTag);

  bool IsValid() const { return valid_; }
  // Keeps the selection when index names no table (false).
  bool Select(std::optional<std::size_t> index);
  std::optional<std::size_t> Selected() const { return selected_; }

  // Factor of table index at f; 1.0 when invalid or no such table, and
  // when f compares with no interval of the axis.
  double ValueOf(std::size_t index, double f, CalEdge edge) const;
  double Value(double f, CalEdge edge) const;
  // out[i] = Value(f[i]) when valid and a table is selected (true);
  // otherwise 1.0 each (false).
  bool Apply(int count, const double* f, double* out, CalEdge edge) const;
  // False, out untouched, when out is shorter than f.
  bool Apply(const std::vector<double>& f, std::vector<double>& out, CalEdge edge) const;
  // Smallest factor of the selected table; 1.0 when invalid or none.
  double MinValue() const;

 private:
  int points_ = 0;
  std::vector<double> freq_;
  std::vector<std::vector<double>> tables_;
  std::optional<std::size_t> selected_;
  bool valid_ = false;
};

// The table keys of each correction, in table order (IF: path x 88 +
// bandwidth x 22 + setting; RF: path x 8 + attenuation; PLL: gain x 4 +
// bandwidth x 2 + mode).
std::span<const std::string> IfCorrTableNames();
std::span<const std::string> RfCorrTableNames();
std::span<const std::string> PllCorrTableNames();

}  // namespace AnaHw
