/*
 * Reads a calibration table from text and hands it over only when the whole table passes its
 * checks. ReadA4PfdFile feeds chunks to ParseRow, gathers the rows in a local vector and lets
 * Valid judge them. A4PfdTag turns the result into report text.
 */
#include "hw/analog/a4/A4PfdFile.h"

#include <cstdio>
#include <istream>
#include <system_error>

#include "fs/regular_file.h"

namespace AnaHw {
namespace {

constexpr int kMaxRows = 64;
constexpr long kMaxValue = 4095;
constexpr std::streamsize kChunk = 1024;  // 1023 characters and the end

bool ParseRow(const char* chunk, A4PfdRow& row) {
  double mhz = 0;
  long a = 0;
  long b = 0;
  if (std::sscanf(chunk, "%lf, %li, %li", &mhz, &a, &b) != 3) return false;
  row.hz = mhz * 1e6;
  // An integer out of range becomes -1 rather than a skipped row, so Valid then refuses the whole
  // file.
  row.a = a >= 0 && a <= kMaxValue ? static_cast<int>(a) : -1;
  row.b = b >= 0 && b <= kMaxValue ? static_cast<int>(b) : -1;
  return true;
}

bool Valid(const std::vector<A4PfdRow>& rows) {
  if (rows.size() < 2 || rows.size() > kMaxRows) return false;
  for (size_t i = 0; i < rows.size(); ++i) {
    const A4PfdRow& r = rows[i];
    // The negated comparison also refuses NaN, which %lf can read.
    if (r.a < 0 || r.b < 0 || !(r.hz >= 0)) return false;
    if (i > 0 && !(r.hz > rows[i - 1].hz)) return false;
  }
  return true;
}

}  // namespace

A4PfdResult ReadA4PfdFile(const std::filesystem::path& path, std::vector<A4PfdRow>& rows) {
  torva_fs::RegularFileReader file;
  std::error_code error;
  if (!file.Open(path, error)) return A4PfdResult::kOpenError;
  std::istream in(&file);
  std::vector<A4PfdRow> read;
  char chunk[kChunk];
  // Reading goes on to a 65th row so that Valid can see a table that is too long.
  while (read.size() <= kMaxRows) {
    in.getline(chunk, kChunk);
    // An empty line still counts its newline, so it does not end the loop.
    if (in.gcount() == 0 && !in) break;
    if (in.fail() && !in.eof()) in.clear();  // a long line goes on in the next chunk
    if (A4PfdRow row{}; ParseRow(chunk, row)) read.push_back(row);
    if (in.eof()) break;
  }
  // The stream shows a failed read as an end of file, so the reader itself is asked.
  if (file.ReadFailed()) return A4PfdResult::kReadError;
  if (!Valid(read)) return A4PfdResult::kInvalidData;
  rows = std::move(read);
  return A4PfdResult::kOk;
}

std::string_view A4PfdTag(A4PfdResult result) {
  switch (result) {
    case A4PfdResult::kOpenError:
      return "open error";
    case A4PfdResult::kReadError:
      return "";
    case A4PfdResult::kInvalidData:
      return "Invalid Data";
    case A4PfdResult::kOk:
      break;
  }
  return "";
}

}  // namespace AnaHw
