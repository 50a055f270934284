#pragma once
// Comma-separated values over a borrowed iostream.
//
// Reading sees the input as one flat sequence of fields: line ends separate
// fields as commas do, lines that begin with the comment prefix ("#" unless
// changed) and empty lines are skipped, a field in double quotes may hold
// commas and doubled quotes. A field never spans lines. A comma at the end
// of a line adds no field; two adjacent commas make an empty one. A field
// that is not a number reads as 0; the end of the input shows only in
// Good(), so every reading loop reads, tests Good(), and only then uses
// the value:
//
//   CsvFilter csv(file);
//   for (double v; (csv >> v).Good();) values.push_back(v);
//
// Writing puts the separator between the fields of a line, quotes text
// fields (inner quotes doubled) and writes numbers in the stream's format.
//
// Thread: whoever owns the stream; no shared state.
#include <iosfwd>
#include <string>

class CsvFilter {
 public:
  // The stream stays the caller's and must outlive the filter. A filter over
  // an input stream only reads, over an output stream only writes.
  explicit CsvFilter(std::istream& in);
  explicit CsvFilter(std::ostream& out);
  explicit CsvFilter(std::iostream& both);

  // The next field as its text, unquoted; empty with the end flag set when
  // no further line could be read.
  std::string NextField();
  CsvFilter& operator>>(std::string& value);
  CsvFilter& operator>>(double& value);
  CsvFilter& operator>>(int& value);
  // The end was not reached and the stream is not bad.
  bool Good() const;

  CsvFilter& operator<<(double value);
  CsvFilter& operator<<(int value);
  CsvFilter& operator<<(const std::string& text);
  CsvFilter& operator<<(const char* text);
  // Ends the current output line.
  CsvFilter& EndLine();
  // Ends an unfinished line, then writes prefix, text and a line end
  // (nothing with an empty prefix).
  CsvFilter& Comment(const std::string& text);
  // Text in double quotes with every inner quote doubled.
  static std::string Quote(const std::string& text);

  char m_cSep = ',';
  // Comment prefix; may change at any time; empty: no comment lines.
  std::string m_strComment = "#";

 private:
  bool RefillLine();
  void BeginField();

  std::istream* m_pIn = nullptr;
  std::ostream* m_pOut = nullptr;
  bool m_bLineStart = true;
  std::string m_strLine;
  bool m_bEof = false;
};

// The start-up check of reading and writing: true when every case holds;
// each failing case is reported as a broken invariant.
bool CsvFilterSelfTest();
