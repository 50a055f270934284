/*
 * Helpers shared by the generators: one puts a finished text on disk and records a failure instead
 * of throwing, the others turn kinds, labels and cells into output text.
 */
#include "GenFile.h"

#include <algorithm>
#include <system_error>

#include "ScpiMgr/ScpiItem.h"
#include "fs/home.h"

namespace ScpiGen {

bool WriteGenFile(const std::filesystem::path& path, std::string_view text, GenFailures& failures) {
  std::error_code error;
  if (torva_fs::WriteFileAtomic(path, text, error)) return true;
  failures.push_back("cannot write " + path.string() + ": " + error.message());
  return false;
}

const char* KindText(const KindTexts& texts, const ScpiItem& leaf) {
  const int type = leaf.GetType();
  // Codes of 0 or below, or past the table, give an empty text, never null.
  return type > 0 && type < static_cast<int>(texts.size()) ? texts[static_cast<size_t>(type)] : "";
}

std::string OneLine(std::string label) {
  std::replace(label.begin(), label.end(), '\n', ' ');
  return label;
}

std::string CsvCell(std::string_view text) {
  std::string cell = "\"";
  // For example a"b becomes "a""b", with the closing comma included.
  for (char c : text) cell += c == '"' ? std::string("\"\"") : std::string(1, c);
  return cell + "\",";
}

}  // namespace ScpiGen
