/*
 * Reads the tab-separated command and syntax tables by plain splitting, with hardly any checks,
 * into rows that tests hold against the generated tables. Each table is loaded at its first use
 * and then shared as a constant static. Two helpers fill and count the "%d" places of the header
 * formats in those rows.
 */
#include "table_rows.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace autogen_test {
namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  // getline gives no part after a final separator, so "a," needs the empty second part added here.
  // Empty text gives no parts at all.
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

std::vector<std::vector<std::string>> ReadTsv(const std::string& name) {
  std::ifstream in(std::string(AUTOGEN_DATA_DIR) + "/" + name);
  if (!in) throw std::runtime_error("cannot read " + name);
  std::vector<std::vector<std::string>> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(Split(line, '\t'));
  return lines;
}

std::vector<TableRow> Load() {
  std::vector<TableRow> rows;
  for (std::vector<std::string> f : ReadTsv("commands.tsv")) {
    // Fields left off the end of a line become empty, which keeps the fixed indices below in
    // range.
    f.resize(8);
    TableRow r;
    r.fcod = std::stoi(f[0]);
    r.header = f[1];
    // "-" means the direction does not exist; "none" means it exists and takes no parameters.
    r.hasSet = f[2] != "-";
    if (r.hasSet && f[2] != "none") r.setKinds = Split(f[2], ',');
    r.hasQuery = f[3] != "-";
    if (r.hasQuery) {
      // "string->block" has its arrow at 6 and gives both lists; "->int" has it at 0 and gives
      // results only.
      const size_t arrow = f[3].find("->");
      if (arrow > 0) r.queryParams = Split(f[3].substr(0, arrow), ',');
      r.results = Split(f[3].substr(arrow + 2), ',');
    }
    for (const std::string& list : Split(f[4], ';')) r.choices.push_back(Split(list, '|'));
    r.special = f[5];
    r.tree = f[6];
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace

const std::vector<TableRow>& TableRows() {
  static const std::vector<TableRow> rows = Load();
  return rows;
}

const std::vector<std::string>& OptionalPaths() {
  static const std::vector<std::string> paths = [] {
    std::vector<std::string> p;
    for (const auto& f : ReadTsv("syntax.tsv"))
      if (f.size() > 1 && f[0] == "optional") p.push_back(f[1]);
    return p;
  }();
  return paths;
}

std::string FillSuffixes(const std::string& format, const std::vector<int>& values) {
  std::string text;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format.compare(i, 2, "%d") == 0) {
      // Too few values make at() throw; surplus ones are ignored. ":A%d:B%d" with 1 and 12 gives
      // ":A1:B12".
      text += std::to_string(values.at(next++));
      ++i;
    } else {
      text += format[i];
    }
  }
  return text;
}

int CountSuffixes(const std::string& format) {
  int n = 0;
  for (size_t at = format.find("%d"); at != std::string::npos; at = format.find("%d", at + 2)) ++n;
  return n;
}

}  // namespace autogen_test
