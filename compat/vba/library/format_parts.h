#pragma once
// The parts of the Format function (format.h) that format.cpp (numbers and
// the entry) and format_date.cpp (dates and texts) share: a format's
// characters as the format means them, and the date and text formats.
//
// Thread: any.
#include <cstddef>
#include <string_view>

#include "vba/host/work.h"
#include "vba/values/value_memory.h"

namespace compat_vba {

// A character of a format; literal after "\" and inside quotes.
struct FormatChar {
  char c = 0;
  bool literal = false;
};

// Reads a format's characters in order: the quotes themselves and the
// escaping "\" are not characters of it.
class FormatReader {
 public:
  explicit FormatReader(std::string_view format) : f_(format) {}
  // The next character; false at the end.
  bool Next(FormatChar& c) {
    while (at_ < f_.size()) {
      const char x = f_[at_++];
      if (quoted_) {
        if (x == '"') {
          quoted_ = false;
          continue;
        }
        c = {x, true};
        return true;
      }
      if (x == '"') {
        quoted_ = true;
        continue;
      }
      if (x == '\\' && at_ < f_.size()) {
        c = {f_[at_++], true};
        return true;
      }
      c = {x, false};
      return true;
    }
    return false;
  }
  // Where the reader is in the format (past the last character read).
  size_t Offset() const { return at_; }
  // Whether a sign that is no literal comes next.
  bool SignFollows() const { return !quoted_ && at_ < f_.size() && (f_[at_] == '+' || f_[at_] == '-'); }

 private:
  std::string_view f_;
  size_t at_ = 0;
  bool quoted_ = false;
};

// Whether a format writes a text (it has @ & < > outside quotes), or a
// date (date or time letters outside quotes).
bool IsTextFormat(std::string_view format, WorkMeter& work);
bool IsDateFormat(std::string_view format, WorkMeter& work);

// The date (within the dates' range) by a date format; firstDay and
// firstWeek as FormatOptions has them.
VString FormatDate(double date, std::string_view format, int firstDay, int firstWeek, WorkMeter& work);
// The text by a text format (its first section).
VString FormatText(std::string_view text, std::string_view format, WorkMeter& work);

}  // namespace compat_vba
