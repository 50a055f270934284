/*
 * Reads and writes comma-separated fields over standard streams. Reading treats the input as one
 * flat sequence: NextField cuts fields off a buffered line and RefillLine fetches the next when
 * the buffer is used up, so callers do not see line ends. Numbers are converted from the same
 * field text, with 0 for what does not parse. Writing goes straight to the stream, and a
 * line-start flag decides where separators belong.
 */
#include "csv/csv_filter.h"

#include <istream>
#include <ostream>
#include <sstream>

#include "stx/assert.h"

namespace {

template <class T>
T ToNumber(const std::string& text) {
  std::istringstream in(text);
  T value{};
  // A failed extraction can leave a limit value after overflow, hence the reset to zero. Text
  // after a number is ignored: "1.5abc" gives 1.5.
  if (!(in >> value)) value = T{};
  return value;
}

}  // namespace

CsvFilter::CsvFilter(std::istream& in) : m_pIn(&in) {}
CsvFilter::CsvFilter(std::ostream& out) : m_pOut(&out) {}
CsvFilter::CsvFilter(std::iostream& both) : m_pIn(&both), m_pOut(&both) {}

// Lines are read until one is neither empty nor a comment. A carriage
// return before the line feed belongs to the line end (files written on
// other systems), so "\r" alone is an empty line and no field ends in it.
bool CsvFilter::RefillLine() {
  if (!m_pIn) return false;
  while (m_strLine.empty()) {
    std::string line;
    if (!std::getline(*m_pIn, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // An empty prefix would match every line, so it turns comment skipping off instead.
    if (!m_strComment.empty() && line.compare(0, m_strComment.size(), m_strComment) == 0) continue;
    m_strLine = std::move(line);
  }
  return true;
}

std::string CsvFilter::NextField() {
  if (m_strLine.empty() && !RefillLine()) {
    m_bEof = true;
    return {};
  }
  std::string field;
  size_t i = 0;
  // RefillLine succeeds only with a non-empty line, so index 0 exists. A quote is special only
  // here, at the start of a field; in x"y it is plain text.
  bool quoted = m_strLine[0] == '"';
  if (quoted) i = 1;
  bool pending = false;  // a quote seen inside the quoted part
  bool comma = false;
  for (; i < m_strLine.size(); ++i) {
    const char c = m_strLine[i];
    if (quoted) {
      if (c == '"') {
        // The second quote of a pair adds one quote to the field. For "say ""hi""" the result is
        // say "hi", and the last quote stays pending as the closing one.
        if (pending) field += '"';
        pending = !pending;
        continue;
      }
      if (!pending) {
        field += c;
        continue;
      }
      quoted = pending = false;  // the quoted part ended; the field goes on
    }
    if (c == ',') {
      comma = true;
      break;
    }
    field += c;
  }
  // After "1,2," the rest is empty, which is the same as a used-up line; that is why a trailing
  // comma yields no extra field.
  m_strLine = comma ? m_strLine.substr(i + 1) : std::string();
  return field;
}

CsvFilter& CsvFilter::operator>>(std::string& value) {
  value = NextField();
  return *this;
}

CsvFilter& CsvFilter::operator>>(double& value) {
  value = ToNumber<double>(NextField());
  return *this;
}

CsvFilter& CsvFilter::operator>>(int& value) {
  value = ToNumber<int>(NextField());
  return *this;
}

// Turns false only once a read has found no field, so callers read first and test afterwards. A
// field that fails to convert does not affect it.
bool CsvFilter::Good() const { return !m_bEof && m_pIn && !m_pIn->bad(); }

void CsvFilter::BeginField() {
  if (!m_bLineStart) *m_pOut << m_cSep;
  m_bLineStart = false;
}

CsvFilter& CsvFilter::operator<<(double value) {
  if (!STX_VERIFY_MSG(m_pOut, "output stream")) return *this;
  BeginField();
  *m_pOut << value;
  return *this;
}

CsvFilter& CsvFilter::operator<<(int value) { return *this << static_cast<double>(value); }

CsvFilter& CsvFilter::operator<<(const std::string& text) {
  if (!STX_VERIFY_MSG(m_pOut, "output stream")) return *this;
  BeginField();
  *m_pOut << Quote(text);
  return *this;
}

CsvFilter& CsvFilter::operator<<(const char* text) { return *this << std::string(text ? text : ""); }

CsvFilter& CsvFilter::EndLine() {
  if (!STX_VERIFY_MSG(m_pOut, "output stream")) return *this;
  *m_pOut << '\n';
  m_bLineStart = true;
  return *this;
}

CsvFilter& CsvFilter::Comment(const std::string& text) {
  if (!STX_VERIFY_MSG(m_pOut, "output stream")) return *this;
  // Ends an open line first, since the reader recognises a comment only at the start of a line.
  if (!m_bLineStart) EndLine();
  if (!m_strComment.empty()) *m_pOut << m_strComment << text << '\n';
  return *this;
}

std::string CsvFilter::Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}
