// The start-up check of the CSV reader and writer over an in-memory
// stream: a round trip of numbers and quoted texts, comment prefixes, and
// the fields that read as 0.
#include <sstream>
#include <string>

#include "csv/csv_filter.h"
#include "stx/assert.h"

namespace {

// Hands the result back after reporting it, so one failed check does not stop those that follow.
bool Check(bool ok, const char* what) {
  STX_VERIFY_MSG(ok, what);
  return ok;
}

bool RoundTrip() {
  std::stringstream s;
  CsvFilter csv(s);
  const std::string quotedPair = "\"aaa\",\"bbb\"";
  csv << 1.23 << 0 << 1e-10;
  csv.EndLine();
  csv << 2 << "3.45e-1" << quotedPair << "ccc";
  csv.EndLine();
  double d1 = 0, d2 = 0, d3 = 0;
  int i1 = -1, i2 = -1;
  std::string t1, t2;
  csv >> d1 >> i1 >> d2 >> i2 >> d3 >> t1 >> t2;
  bool ok = Check(d1 == 1.23 && i1 == 0 && d2 == 1e-10 && i2 == 2, "csv_filter: numbers read back");
  ok &= Check(d3 == 0.345, "csv_filter: a quoted number converts");
  ok &= Check(t1 == quotedPair && t2 == "ccc", "csv_filter: quoted texts keep their quotes and commas");
  ok &= Check(csv.Good(), "csv_filter: every field was there");
  double more = 0;
  csv >> more;
  // A single & rather than && makes this check run even when an earlier one failed.
  return ok & Check(!csv.Good(), "csv_filter: the read after the last field fails");
}

bool CommentsAreSkipped() {
  std::stringstream s("#comment\n#1.23,0\n4.56\n");
  CsvFilter csv(s);
  double v = 0;
  csv >> v;
  bool ok = Check(csv.Good() && v == 4.56, "csv_filter: comment lines are skipped");
  csv >> v;
  return ok & Check(!csv.Good(), "csv_filter: the end follows the last field");
}

bool PrefixesChange() {
  std::stringstream s;
  CsvFilter csv(s);
  for (const char* prefix : {"//", "#", "//", "#"}) {
    csv.m_strComment = prefix;
    csv.Comment("comment");
  }
  bool ok = Check(s.str() == "//comment\n#comment\n//comment\n#comment\n", "csv_filter: comments take the prefix");
  // Reads the four lines just written. With "//" the first is skipped and "#comment" is a field;
  // after the switch to "#", "//comment" is a field and the last line is skipped. This works
  // because a line is fetched only when a field is asked for, not ahead of time.
  CsvFilter in(s);
  in.m_strComment = "//";
  std::string field;
  in >> field;
  ok &= Check(field == "#comment", "csv_filter: another prefix is text");
  in.m_strComment = "#";
  in >> field;
  ok &= Check(field == "//comment", "csv_filter: the prefix may change while reading");
  double v = 0;
  in >> v;
  return ok & Check(!in.Good(), "csv_filter: a last comment line ends the input");
}

bool OddFieldsReadAsZero() {
  std::stringstream s("aaa,,1e100000000000000\n\n \n\"\n1,\n");
  CsvFilter csv(s);
  int count = 0;
  double last = -1;
  bool zeros = true;
  for (double v; (csv >> v).Good();) {
    // The six fields are aaa, an empty one, the huge number, a blank, a lone quote and 1. The
    // third is counted but its value is left unchecked; the trailing comma after 1 adds no
    // seventh.
    if (++count <= 5) zeros &= count == 3 || v == 0;
    last = v;
  }
  return Check(count == 6 && last == 1 && zeros, "csv_filter: text, empty and lone-quote fields read as 0");
}

}  // namespace

bool CsvFilterSelfTest() {
  bool ok = RoundTrip();
  ok &= CommentsAreSkipped();
  ok &= PrefixesChange();
  ok &= OddFieldsReadAsZero();
  return ok;
}
