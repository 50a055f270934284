#pragma once
// Values that travel between every SCPI front end and the SCPI tree.
//
// A front end appends a command's parameters to a ScpiArgs list in header
// order; the addressed item takes them from the front; a query appends its
// response for the front end to take. Values may also arrive as unconverted
// text (state-file recall, internal callers); the taking operators convert
// such text on demand, as strictly as the parser reads a parameter, so the
// tree never parses text itself.
//
// Thread: a list is used by one thread at a time. The parser path hands its
// list to the UI thread through a blocking window message and waits.
#include <cstddef>
#include <iosfwd>
#include <string>
#include <variant>
#include <vector>

#include "ScpiMgr/ScpiSession.h"

// An enumerated value (SCPI character data): the position of the choice in
// a leaf's choice list and its mnemonic. The parser handlers pass the index
// of the choice they parsed; text arrives as a mnemonic with index -1.
struct ScpiEnum {
  ScpiEnum() = default;
  explicit ScpiEnum(long i) : index(i) {}
  explicit ScpiEnum(int i) : index(i) {}
  ScpiEnum(std::string m) : mnemonic(std::move(m)) {}
  ScpiEnum(const char* m) : mnemonic(m) {}
  ScpiEnum(long i, std::string m) : index(i), mnemonic(std::move(m)) {}

  const std::string& str() const { return mnemonic; }
  // The index: what the parser's result storage of character data takes.
  operator long() const { return index; }
  bool operator==(const ScpiEnum&) const = default;

  long index = -1;       // -1 when given by mnemonic only
  std::string mnemonic;  // empty when given by index only
};

// A growable vector that can be built from and copied to a plain buffer
// (the parser's result storage).
template <class T>
class ScpiVector : public std::vector<T> {
 public:
  using std::vector<T>::vector;
  ScpiVector() = default;
  ScpiVector(const T* first, size_t count) : std::vector<T>(first, first + count) {}
  // Copies every element in order to dest, which holds at least size() items.
  void CopyTo(T* dest) const {
    for (const T& v : *this) *dest++ = v;
  }
};
using ScpiArray = ScpiVector<double>;         // a list of reals
using ScpiBlock = ScpiVector<unsigned char>;  // a definite-length block

// One typed value. Only the member of the cell's kind is meaningful; the
// accessors of the other kinds answer zero or empty.
class ScpiArg {
 public:
  enum Kind : int {
    kNone = 0,  // default-constructed: only a target to assign to
    kInteger = 1,
    kReal = 2,
    kBoolean = 3,
    kEnum = 4,
    kString = 5,
    kArray = 6,
    kBlock = 7,
    kText = 8,  // unconverted text, converted when taken
  };

  ScpiArg() = default;
  ScpiArg(long v) : v_(std::in_place_index<kInteger>, v) {}
  ScpiArg(int v) : v_(std::in_place_index<kInteger>, v) {}
  ScpiArg(double v) : v_(std::in_place_index<kReal>, v) {}
  ScpiArg(bool v) : v_(std::in_place_index<kBoolean>, v) {}
  ScpiArg(const ScpiEnum& v) : v_(std::in_place_index<kEnum>, v) {}
  ScpiArg(const std::string& v) : v_(std::in_place_index<kString>, v) {}
  ScpiArg(const char* v) : v_(std::in_place_index<kString>, v) {}
  ScpiArg(const ScpiArray& v) : v_(std::in_place_index<kArray>, v) {}
  ScpiArg(const ScpiBlock& v) : v_(std::in_place_index<kBlock>, v) {}
  // A kind-8 cell holding text as given (one argument token of a line).
  static ScpiArg FromText(std::string text);

  int kind() const { return static_cast<int>(v_.index()); }
  long integer() const;
  double real() const;
  bool boolean() const;
  const ScpiEnum& enumeration() const;
  const std::string& string() const;
  const ScpiArray& array() const;
  const ScpiBlock& block() const;
  const std::string& text() const;

  // Throws ScpiException(-220) unless the cell is of kind or unconverted text.
  void CheckType(int wanted) const;

  // Conversions of the text of a kind-8 cell, which read it as SCPI reads
  // a parameter of the target's kind and accept the text forms ToText
  // writes. Any other text raises ScpiException(-220), so that nothing is
  // taken as a value the text does not spell.
  // "ON" or "OFF" in any letter case, or a number (non-zero is true).
  bool ToBool() const;
  // A number (MathUtil::ParseRealText), rounded half away from zero, in
  // -65536..65536 as the parser bounds an integer.
  long ToLong() const;
  // A number as MathUtil::ParseRealText reads it ("1.5k" is 1500), at most
  // 9.9e37 in size as the parser bounds a real.
  double ToDouble() const;
  // A whole quoted string ("..." or '...', the quote doubled inside).
  std::string ToString() const;
  // Character data: one word without quotes, brackets, separators or
  // blanks; the item matches it against its choices.
  ScpiEnum ToEnum() const;
  // "{1,2.5}" ("{}" is empty), or one number.
  ScpiArray ToArray() const;
  // The bytes between "[" and "]", or the text as it is.
  ScpiBlock ToBlock() const;

  // Text form for state files and messages: reals with 12 significant
  // digits and an SI prefix letter (the display table writes the micro
  // sign), strings quoted with inner quotes doubled, arrays as "{1,2.5}",
  // blocks as "[bytes]", booleans "ON"/"OFF", enumerations by mnemonic.
  std::string ToText(bool displayTable) const;

 private:
  friend class ScpiArgs;  // moves a taken cell's text out
  std::variant<std::monostate, long, double, bool, ScpiEnum, std::string, ScpiArray, ScpiBlock, std::string> v_;
};

// First-in first-out list of cells, tied to the parser session it came from.
class ScpiArgs {
 public:
  ScpiArgs() = default;
  explicit ScpiArgs(ScpiSession* context) : context_(context) {}
  virtual ~ScpiArgs();
  ScpiArgs(const ScpiArgs&) = delete;
  ScpiArgs& operator=(const ScpiArgs&) = delete;

  // The session that made the list; null for lists made inside the program.
  ScpiSession* context() const { return context_; }

  ScpiArgs& operator<<(long v);
  ScpiArgs& operator<<(int v);
  ScpiArgs& operator<<(bool v);
  ScpiArgs& operator<<(double v);
  ScpiArgs& operator<<(const ScpiEnum& v);
  ScpiArgs& operator<<(const std::string& v);
  ScpiArgs& operator<<(const char* v);
  ScpiArgs& operator<<(const ScpiArray& v);
  ScpiArgs& operator<<(const ScpiBlock& v);
  ScpiArgs& operator<<(ScpiArg cell);

  // Each takes the front cell and converts it. An empty list raises
  // ScpiException(-109) and stays unchanged; a cell of another kind raises
  // ScpiException(-220) after it has been removed.
  ScpiArgs& operator>>(long& v);
  ScpiArgs& operator>>(double& v);
  ScpiArgs& operator>>(bool& v);
  ScpiArgs& operator>>(ScpiEnum& v);
  ScpiArgs& operator>>(std::string& v);
  ScpiArgs& operator>>(ScpiArray& v);
  ScpiArgs& operator>>(ScpiBlock& v);
  ScpiArgs& operator>>(ScpiArg& cell);  // the front cell as it is

  bool empty() const { return head_ == cells_.size(); }
  size_t size() const { return cells_.size() - head_; }
  // Cells taken from the front since the list was made.
  size_t taken() const { return taken_; }

  // This list gets other's values and context; other is left empty.
  void TakeFrom(ScpiArgs& other);
  // Other gets this list's values and context; this list is left empty.
  void MoveTo(ScpiArgs& other);
  // Drops every value; the context and the answer's error stay.
  void Clear();

  // An error a query raises after it has answered (a board that answers
  // the values it holds and reports that it could not recall them): the
  // answer goes out and the error is queued for the session that asked.
  // TakeFrom and MoveTo carry it along with the values.
  void RaiseAfterAnswer(int code) { answerError_ = code; }
  int AnswerError() const { return answerError_; }

  // Text of every value joined with ", ", taking them all from the list.
  std::string ToText(bool displayTable);

 private:
  ScpiArg Take();
  template <class T>
  ScpiArgs& Push(const T& value);

  std::vector<ScpiArg> cells_;  // cells before head_ have been taken
  size_t head_ = 0;
  size_t taken_ = 0;
  ScpiSession* context_ = nullptr;
  int answerError_ = 0;
};

// Writes ToText(false) and a line end; consumes the list.
std::ostream& operator<<(std::ostream& out, ScpiArgs& args);
