// The file statements: Open, Close, Print #, Write #, Input #, Line Input #,
// Get, Put, Seek, Width # and Name. A statement forms all its bytes first
// and writes them in one piece (RunFiles::Write), so a statement that
// fails writes nothing; a read takes only the bytes its values need.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>

#include "vba/interp/frames.h"
#include "vba/interp/interp_internal.h"
#include "vba/library/builtins.h"
#include "vba/library/dates.h"
#include "vba/library/files.h"
#include "vba/library/text.h"
#include "vba/values/variant_kinds.h"

namespace compat_vba {
namespace {

constexpr int32_t kPrintZone = 14;

void RequireMode(const OpenFile& file, std::initializer_list<FileMode> modes) {
  for (FileMode m : modes)
    if (file.mode == m) return;
  Raise(VbaError::kBadFileMode);
}

// Print #'s text of a value: a number with a blank before it (none for a
// negative one) and one after it, anything else as its text.
std::string PrintedText(const Value& v) {
  VString scratch;
  if (IsNumberKind(v.type)) {
    std::string text(PrintText(v));
    return text + ' ';
  }
  if (v.type == VType::Null) return "Null";
  return ToFileText(TextOf(v, scratch));
}

// Write #'s text of a value: texts quoted, numbers with "." whatever the
// locale, the other kinds between "#".
std::string WrittenText(const Value& v) {
  switch (v.type) {
    case VType::Empty: return {};
    case VType::Null: return "#NULL#";
    case VType::Boolean: return v.b ? "#TRUE#" : "#FALSE#";
    case VType::String: return '"' + ToFileText(v.Text()) + '"';
    case VType::Error: return "#ERROR " + std::to_string(v.i) + "#";
    case VType::Date: {
      const CivilTime t = CivilOf(v.d);
      char text[40];
      const bool hasDay = std::floor(v.d) != 0, hasTime = v.d != std::floor(v.d);
      if (hasDay && hasTime)
        std::snprintf(text, sizeof text, "#%04d-%02d-%02d %02d:%02d:%02d#", t.year, t.month, t.day, t.hour, t.minute,
                      t.second);
      else if (hasTime)
        std::snprintf(text, sizeof text, "#%02d:%02d:%02d#", t.hour, t.minute, t.second);
      else
        std::snprintf(text, sizeof text, "#%04d-%02d-%02d#", t.year, t.month, t.day);
      return text;
    }
    default: break;
  }
  if (IsNumberKind(v.type)) return NumberText(v);
  Raise(VbaError::kTypeMismatch);
}

// A line that Print # builds: its column, wrapped at the file's width.
struct PrintLine {
  std::string out;
  int32_t column;
  int32_t width;
  void Put(std::string_view text) {
    for (char c : text) {
      if (width > 0 && column >= width) NewLine();
      out += c;
      ++column;
    }
  }
  void NewLine() {
    out += "\r\n";
    column = 0;
  }
  void ToColumn(int32_t target) {
    if (width > 0) target %= width;
    if (column > target) NewLine();
    out.append(static_cast<size_t>(target - column), ' ');
    column = target;
  }
};

bool IsBlank(int c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(int c) { return c == '\r' || c == '\n'; }

// Takes a line end (CR LF, CR or LF) at the file's position.
void TakeLineEnd(RunFiles& files, OpenFile& file) {
  const int c = files.PeekByte(file);
  if (!IsLineEnd(c)) return;
  ++file.pos;
  if (c == '\r' && files.PeekByte(file) == '\n') ++file.pos;
}

// One field of Input #: quoted text, or what comes before the next comma
// or line end without the blanks around it. Input past end of file when
// nothing is left. The field is a macro's value while it is read.
VString ReadField(RunFiles& files, OpenFile& file, bool& quoted) {
  int c = files.PeekByte(file);
  while (IsBlank(c) || IsLineEnd(c)) {
    ++file.pos;
    c = files.PeekByte(file);
  }
  if (c < 0) Raise(VbaError::kInputPastEnd);
  VString field;
  quoted = c == '"';
  if (quoted) {
    ++file.pos;
    if (files.ReadUntil(file, "\"", field) == '"') ++file.pos;
    VString skipped;
    c = files.ReadUntil(file, ",\r\n", skipped);
  } else {
    c = files.ReadUntil(file, ",\r\n", field);
    while (!field.empty() && IsBlank(field.back())) field.pop_back();
  }
  if (c == ',') ++file.pos;
  else TakeLineEnd(files, file);
  return field;
}

// What a field of Input # is to a place of the type: a String place takes
// its text; anything else a number, #TRUE#, #FALSE#, #NULL# or a #date#.
Value FieldValue(VString&& field, bool quoted, DeclType type) {
  if (type == DeclType::String || quoted) return Value::Str(FromFileText(std::move(field)));
  if (field.empty()) return type == DeclType::Variant ? Value() : Value::Int(0);
  if (field == "#TRUE#" || field == "#FALSE#") return Value::Bool(field == "#TRUE#");
  if (field == "#NULL#") return Value::Null();
  if (field.size() > 2 && field.front() == '#' && field.back() == '#') {
    double date = 0;
    if (ParseDateText(std::string_view(field).substr(1, field.size() - 2), date)) return Value::Date(date);
  }
  double number = 0;
  if (ParseNumber(field, number)) return Value::Dbl(number);
  return Value::Str(FromFileText(field));
}

// ---- Get and Put: a value's bytes as the language lays them out (little
// endian; a text in a record, in Random mode or in a Variant after its
// 2-byte length; a Variant after its 2-byte type).

template <class T>
void PutRaw(std::string& out, T v) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &v, sizeof(T));
  out.append(bytes, sizeof(T));
}

// The bytes a Get takes, read from the file as the value's parts need
// them, never past limit bytes from where it started (a Random record).
struct Bytes {
  RunFiles& files;
  OpenFile& file;
  uint64_t limit;
  uint64_t at = 0;     // bytes asked for
  bool short_ = false;  // one of them was not there
  bool Short() const { return short_; }
  size_t Take(char* out, size_t n) {
    const size_t allowed = static_cast<size_t>(std::min<uint64_t>(n, limit > at ? limit - at : 0));
    const size_t got = allowed ? files.ReadInto(file, out, allowed) : 0;
    at += n;
    if (got < n) short_ = true;
    return got;
  }
  template <class T>
  T Take() {
    char bytes[sizeof(T)] = {};
    Take(bytes, sizeof(T));
    T v;
    std::memcpy(&v, bytes, sizeof(T));
    return v;
  }
  VString Text(size_t n) {
    VString text;
    const size_t allowed = static_cast<size_t>(std::min<uint64_t>(n, limit > at ? limit - at : 0));
    files.ReadText(file, allowed, text);
    at += n;
    if (text.size() < n) short_ = true;
    return text;
  }
};

// The type word a Variant's value is put with: a value of one of the
// scalar kinds (an object, an error, a record or an array has none).
int16_t VarTypeOf(const Value& v) {
  const int32_t type = VarTypeOf(v.type);
  if (type == 9 || type == 10 || type == 12 || type == 36 || type == 8192) Raise(VbaError::kTypeMismatch);
  return static_cast<int16_t>(type);
}

DeclType DeclOfVarType(int16_t varType) {
  switch (varType) {
    case 2: return DeclType::Integer;
    case 3: return DeclType::Long;
    case 4: return DeclType::Single;
    case 5: return DeclType::Double;
    case 6: return DeclType::Currency;
    case 7: return DeclType::Date;
    case 8: return DeclType::String;
    case 11: return DeclType::Boolean;
    case 17: return DeclType::Byte;
    default: Raise(VbaError::kTypeMismatch);
  }
}

void PutText(std::string& out, std::string_view text, bool counted) {
  const std::string bytes = ToFileText(text);
  if (counted) {
    if (bytes.size() > 0xFFFF) Raise(VbaError::kBadRecordLength);
    PutRaw<uint16_t>(out, static_cast<uint16_t>(bytes.size()));
  }
  out += bytes;
}

void PutScalar(std::string& out, const Value& v, DeclType type, bool counted) {
  switch (type) {
    case DeclType::Boolean: PutRaw<int16_t>(out, ToBool(v) ? -1 : 0); return;
    case DeclType::Byte: PutRaw<uint8_t>(out, static_cast<uint8_t>(Coerce(v, type).i)); return;
    case DeclType::Integer: PutRaw<int16_t>(out, static_cast<int16_t>(Coerce(v, type).i)); return;
    case DeclType::Long: PutRaw<int32_t>(out, Coerce(v, type).i); return;
    case DeclType::Single: PutRaw<float>(out, static_cast<float>(Coerce(v, type).d)); return;
    case DeclType::Double: PutRaw<double>(out, ToDouble(v)); return;
    case DeclType::Date: PutRaw<double>(out, ToDate(v)); return;
    case DeclType::Currency: PutRaw<int64_t>(out, ToCurrency(v).cy); return;
    case DeclType::String: {
      VString scratch;
      PutText(out, TextOf(v, scratch), counted);
      return;
    }
    case DeclType::Variant: {
      const int16_t varType = VarTypeOf(v);
      PutRaw<int16_t>(out, varType);
      // Empty and Null are their type word alone.
      if (varType != 0 && varType != 1) PutScalar(out, v, DeclOfVarType(varType), true);
      return;
    }
    default: Raise(VbaError::kTypeMismatch);
  }
}

// What a value that is no variable is written as: its own type.
DeclType OwnType(const Value& v) {
  switch (v.type) {
    case VType::Boolean: return DeclType::Boolean;
    case VType::Byte: return DeclType::Byte;
    case VType::Integer: return DeclType::Integer;
    case VType::Long: return DeclType::Long;
    case VType::Single: return DeclType::Single;
    case VType::Double: return DeclType::Double;
    case VType::Date: return DeclType::Date;
    case VType::Currency: return DeclType::Currency;
    case VType::String: return DeclType::String;
    case VType::Record: return DeclType::Record;
    default: return DeclType::Variant;
  }
}

// What Get and Put lay out: no array, nested no deeper than a value may be.
void RefuseUnlaid(const Value& v, const PlaceType& type, int depth) {
  if (depth > kMaxValueNesting) Raise(VbaError::kOutOfStack);
  if (type.isArray || v.type == VType::Array) Raise(VbaError::kTypeMismatch);
}

// What a record's field is declared as.
PlaceType FieldType(const FieldInfo& info) {
  return PlaceType{info.type, info.record, info.isArray, false, info.textLength};
}

void PutValue(std::string& out, const Value& v, const PlaceType& type, bool counted, int depth) {
  RefuseUnlaid(v, type, depth);
  if (v.type == VType::Record) {
    const RecordSpan fields = RecordFields(v);
    for (size_t k = 0; k < fields.count; ++k)
      PutValue(out, fields[k], FieldType(fields.type->fields[k]), true, depth + 1);
    return;
  }
  // A fixed-length text is its n characters, without a length before them.
  if (type.textLength) {
    VString scratch;
    std::string bytes = ToFileText(TextOf(v, scratch));
    bytes.resize(type.textLength, ' ');
    out += bytes;
    return;
  }
  PutScalar(out, v, type.type == DeclType::Record ? DeclType::Variant : type.type, counted);
}

// A Get into a String place outside a record and Random mode reads as
// many bytes as the place's text has.
Value TakeScalar(Bytes& in, DeclType type, bool counted, const Value& now) {
  switch (type) {
    case DeclType::Boolean: return Value::Bool(in.Take<int16_t>() != 0);
    case DeclType::Byte: return Value::Byte(in.Take<uint8_t>());
    case DeclType::Integer: return Value::Int(in.Take<int16_t>());
    case DeclType::Long: return Value::Long(in.Take<int32_t>());
    case DeclType::Single: {
      const float f = in.Take<float>();
      return Value::Sng(std::isfinite(f) ? f : 0.0);
    }
    case DeclType::Double: {
      const double d = in.Take<double>();
      return Value::Dbl(std::isfinite(d) ? d : 0.0);
    }
    case DeclType::Date: {
      const double d = in.Take<double>();
      return Value::Date(InDateRange(d) ? d : 0.0);
    }
    case DeclType::Currency: return Value::Cur(in.Take<int64_t>());
    case DeclType::String: {
      const size_t n = counted ? in.Take<uint16_t>() : UnitCount(now.type == VType::String ? now.Text() : "");
      return Value::Str(FromFileText(in.Text(n)));
    }
    case DeclType::Variant: {
      const int16_t varType = in.Take<int16_t>();
      if (varType == 0 || in.Short()) return Value();
      if (varType == 1) return Value::Null();
      return TakeScalar(in, DeclOfVarType(varType), true, now);
    }
    default: Raise(VbaError::kTypeMismatch);
  }
}

void GetInto(Value& place, const PlaceType& type, Bytes& in, bool counted, int depth) {
  RefuseUnlaid(place, type, depth);
  if (place.type == VType::Record) {
    const RecordSpan fields = RecordFields(place);
    for (size_t k = 0; k < fields.count; ++k)
      GetInto(fields[k], FieldType(fields.type->fields[k]), in, true, depth + 1);
    return;
  }
  if (type.textLength) {
    Interp::AssignTo(place, Value::Str(FromFileText(in.Text(type.textLength))), type);
    return;
  }
  Interp::AssignTo(place, TakeScalar(in, type.type, counted, place), type);
}

}  // namespace

size_t RecordLength(const Value& record) {
  std::string bytes;
  PutValue(bytes, record, PlaceType{DeclType::Record, nullptr, false, false}, true, 0);
  return bytes.size();
}

namespace {

// The open file a statement names by its #n.
OpenFile& FileOf(Interp& in, const FileOperands& op, Frame& f) {
  return in.Files().Get(FileNumberOf(in.Eval(op.Number(), f)));
}

// The place a statement reads into: a variable, an element or a field.
Value* ReadPlace(Interp& in, const Expr& target, Frame& f, PlaceHold& hold) {
  Value* place = in.PlaceOf(target, f, hold);
  if (!place) Raise(VbaError::kObjectRequired);
  return place;
}

// Close with no numbers closes every file.
void Close(Interp& in, const FileOperands& op, Frame& f) {
  RunFiles& files = in.Files();
  if (op.Items().empty()) files.CloseAll();
  for (const Expr* number : op.Items()) files.Close(FileNumberOf(in.Eval(*number, f)));
}

void Rename(Interp& in, const FileOperands& op, Frame& f) {
  VString oldScratch, newScratch;
  const Value oldName = in.Eval(op.OldName(), f), newName = in.Eval(op.NewName(), f);
  in.Files().Rename(TextOf(oldName, oldScratch), TextOf(newName, newScratch));
}

void Open(Interp& in, const FileOperands& op, Frame& f) {
  VString scratch;
  const Value name = in.Eval(op.FileName(), f);
  const int32_t number = FileNumberOf(in.Eval(op.Number(), f));
  const Expr* lengthGiven = op.RecordLength();
  const int32_t length = lengthGiven ? ToLong(in.Eval(*lengthGiven, f)) : 0;
  if (lengthGiven && length <= 0) Raise(VbaError::kBadRecordLength);
  in.Files().Open(TextOf(name, scratch), number, op.s.tail->fileMode, length);
}

// The next print zone after the line's column.
int32_t NextZone(const PrintLine& line) { return (line.column / kPrintZone + 1) * kPrintZone; }

// One item of Print # with what its kind asks (a value, Spc, Tab) and
// the zone a comma after it moves to.
void PrintItem(Interp& in, const Expr* item, uint8_t kind, PrintLine& line, Frame& f) {
  switch (kind & kPrintKindMask) {
    case kPrintValue:
      if (item) line.Put(PrintedText(in.Eval(*item, f)));
      break;
    case kPrintSpc: {
      int32_t n = std::max(0, ToLong(in.Eval(*item, f)));
      if (line.width > 0) n %= line.width;
      line.Put(std::string(static_cast<size_t>(n), ' '));
      break;
    }
    case kPrintTab: line.ToColumn(std::max(1, ToLong(in.Eval(*item, f))) - 1); break;
    default: line.ToColumn(NextZone(line)); break;
  }
  if (kind & kAfterComma) line.ToColumn(NextZone(line));
}

// The line ends unless the last item is followed by ";" or ",".
void Print(Interp& in, const FileOperands& op, Frame& f) {
  OpenFile& file = FileOf(in, op, f);
  RequireMode(file, {FileMode::Output, FileMode::Append});
  PrintLine line{{}, file.column, file.width};
  uint8_t last = 0;
  for (size_t k = 0; k < op.Items().size(); ++k) {
    last = static_cast<uint8_t>(op.Separators()[k]);
    PrintItem(in, op.Items()[k], last, line, f);
  }
  if (!(last & (kAfterComma | kAfterSemicolon))) line.NewLine();
  in.Files().Write(file, line.out);
  file.column = line.column;
}

void Write(Interp& in, const FileOperands& op, Frame& f) {
  OpenFile& file = FileOf(in, op, f);
  RequireMode(file, {FileMode::Output, FileMode::Append});
  std::string out;
  for (size_t k = 0; k < op.Items().size(); ++k) {
    if (k > 0) out += ',';
    if (op.Items()[k]) out += WrittenText(in.Eval(*op.Items()[k], f));
  }
  out += "\r\n";
  in.Files().Write(file, out);
  file.column = 0;
}

// Each field is read before its variable's place is found.
void Input(Interp& in, const FileOperands& op, Frame& f) {
  OpenFile& file = FileOf(in, op, f);
  RequireMode(file, {FileMode::Input, FileMode::Binary});
  for (const Expr* target : op.Items()) {
    bool quoted = false;
    VString field = ReadField(in.Files(), file, quoted);
    PlaceHold hold;
    Value* place = ReadPlace(in, *target, f, hold);
    Interp::AssignTo(*place, FieldValue(std::move(field), quoted, hold.type.type), hold.type);
  }
}

void LineInput(Interp& in, const FileOperands& op, Frame& f) {
  OpenFile& file = FileOf(in, op, f);
  RequireMode(file, {FileMode::Input, FileMode::Binary});
  RunFiles& files = in.Files();
  if (files.PeekByte(file) < 0) Raise(VbaError::kInputPastEnd);
  VString line;
  files.ReadUntil(file, "\r\n", line);
  TakeLineEnd(files, file);
  PlaceHold hold;
  Value* place = ReadPlace(in, op.Variable(), f, hold);
  Interp::AssignTo(*place, Value::Str(FromFileText(std::move(line))), hold.type);
}

// Where a Get or Put starts: the record or byte it names, else where the
// file stands (in Random mode, the start of the record it stands in).
void PlaceForRecord(Interp& in, const FileOperands& op, OpenFile& file, Frame& f) {
  const bool random = file.mode == FileMode::Random;
  const uint64_t length = static_cast<uint64_t>(file.recordLength);
  if (const Expr* number = op.RecordNumber()) {
    const double at = ToDouble(in.Eval(*number, f));
    if (at < 1 || at > 2147483647.0) Raise(VbaError::kBadRecordNumber);
    file.pos = random ? static_cast<uint64_t>(at - 1) * length : static_cast<uint64_t>(at - 1);
  } else if (random) {
    file.pos = (file.pos + length - 1) / length * length;
  }
}

// The file of a Get or Put, placed where the statement starts.
OpenFile& RecordFile(Interp& in, const FileOperands& op, Frame& f) {
  OpenFile& file = FileOf(in, op, f);
  RequireMode(file, {FileMode::Binary, FileMode::Random});
  PlaceForRecord(in, op, file, f);
  return file;
}

// A Random file stands after the record a Get or Put started in.
void AfterRecord(OpenFile& file, uint64_t start) {
  if (file.mode != FileMode::Random) return;
  const uint64_t length = static_cast<uint64_t>(file.recordLength);
  file.lastRecord = static_cast<int64_t>(start / length) + 1;
  file.pos = static_cast<uint64_t>(file.lastRecord) * length;
}

// Put's value is a place's, with its declared type, or any expression's,
// with its own.
void Put(Interp& in, const FileOperands& op, Frame& f) {
  OpenFile& file = RecordFile(in, op, f);
  const uint64_t start = file.pos;
  const bool random = file.mode == FileMode::Random;
  PlaceHold hold;
  Value* place = in.PlaceOf(op.Variable(), f, hold);
  std::string out;
  Value scratch;
  const Value& v = place ? *place : (scratch = in.Eval(op.Variable(), f));
  PutValue(out, v, place ? hold.type : PlaceType{OwnType(v), nullptr, false, false}, random, 0);
  if (random && out.size() > static_cast<size_t>(file.recordLength)) Raise(VbaError::kBadRecordLength);
  in.Files().Write(file, out);
  AfterRecord(file, start);
}

// Get reads what the variable needs, in Random mode at most a record.
void Get(Interp& in, const FileOperands& op, Frame& f) {
  OpenFile& file = RecordFile(in, op, f);
  const uint64_t start = file.pos;
  const bool random = file.mode == FileMode::Random;
  PlaceHold hold;
  Value* place = ReadPlace(in, op.Variable(), f, hold);
  Bytes bytes{in.Files(), file, random ? static_cast<uint64_t>(file.recordLength) : UINT64_MAX};
  GetInto(*place, hold.type, bytes, random, 0);
  file.shortGet = bytes.Short();
  AfterRecord(file, start);
}

void Seek(Interp& in, const FileOperands& op, Frame& f) {
  OpenFile& file = FileOf(in, op, f);
  const double at = ToDouble(in.Eval(op.Position(), f));
  if (at < 1 || at > 2147483647.0) Raise(VbaError::kBadRecordNumber);
  file.pos = file.mode == FileMode::Random ? static_cast<uint64_t>(at - 1) * static_cast<uint64_t>(file.recordLength)
                                           : static_cast<uint64_t>(at - 1);
  file.shortGet = false;
}

void Width(Interp& in, const FileOperands& op, Frame& f) {
  OpenFile& file = FileOf(in, op, f);
  const int32_t width = ToLong(in.Eval(op.Width(), f));
  if (width < 0 || width > 255) Raise(VbaError::kInvalidCall);
  file.width = width;
}

// The statements by FileOp, in its order.
using FileStatement = void (*)(Interp&, const FileOperands&, Frame&);
constexpr FileStatement kFileStatements[] = {Open, Close, Print, Write, Input, LineInput,
                                             Get,  Put,   Seek,  Width, Rename};
static_assert(std::size(kFileStatements) == static_cast<size_t>(FileOp::Name) + 1);

}  // namespace

// The run's table, made at its first use with the host's budget and reserve.
RunFiles& Interp::Files() {
  if (!files_) files_.reset(new RunFiles(host.FileWriteBudget(), host.FileReserve()));
  return *files_;
}

void Interp::ExecFile(const Stmt& s, Frame& f) {
  kFileStatements[static_cast<size_t>(s.tail->file)](*this, FileOperands{s}, f);
}

}  // namespace compat_vba
