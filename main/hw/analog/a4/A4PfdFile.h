#pragma once
// The PFD calibration file of an A4 channel ("a4ccPfd_ch1.csv",
// "a4ccPfd_ch2.csv"): text read line by line in chunks of at most 1023
// characters (a longer line counts as several chunks). A chunk that parses
// as "%lf, %li, %li" is a row: frequency in MHz, value A, value B (the
// integers take the C prefixes, 0x hexadecimal, a leading 0 octal); every
// other chunk (headers, comments, blanks) is skipped.
//
// A table is valid when every row has A and B in 0..4095 and a frequency of
// 0 or more, the frequencies rise strictly, and it has 2 to 64 rows.
//
// Thread: the caller's (the A4 controller's LoadConfig).
#include <filesystem>
#include <string_view>
#include <vector>

namespace AnaHw {

struct A4PfdRow {
  double hz;  // the file's MHz times 1e6
  int a;
  int b;
};

enum class A4PfdResult { kOk, kOpenError, kReadError, kInvalidData };

// Reads and checks the file; rows are replaced only when it is valid.
A4PfdResult ReadA4PfdFile(const std::filesystem::path& path, std::vector<A4PfdRow>& rows);
// The tag the invalid calibration data report carries: "open error", ""
// for a read error, "Invalid Data".
std::string_view A4PfdTag(A4PfdResult result);

}  // namespace AnaHw
