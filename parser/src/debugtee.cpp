// The debug tee: raw recording, the formatted view and the error text.
#include "kpx/debugtee.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "kpx/memmgr.h"
#include "kpx/reporter.h"
#include "kpx/shr.h"

namespace dbg_impl {
namespace {

// The line's last byte is kept for the terminating zero, which Append puts at index kLineChars at
// the latest.
constexpr size_t kLineChars = dbg_lineSize - 1;

// The escape of a code, or "" when it is not recorded. Output cells above
// 255 are ends of responses: a newline sent with END, or END alone.
std::string_view Escape(Kpx_Code code, bool output, char* single) {
  // Tested before the switch so that an output cell above 255 is not compared with the input codes
  // there. 0x10A has the low byte 0x0A and gives "~n"; 0x100 gives "~^".
  if (output && code > 0xFF) return (code & 0xFF) == '\n' ? "~n" : "~^";
  switch (code) {
    // A literal tilde is doubled because a single one starts an escape; Expand and Format undo
    // this.
    case '~': return "~~";
    case kpx_codeNewline: return "~l";
    case kpx_codeEnd: return "~^";
    case kpx_codeNewlineEnd: return "~n";
    case kpx_codeGet: return "~g";
    case kpx_codeDeviceClear: return "~d";
    case kpx_codeEndOfFile: return "~e";
    case kpx_codeUnterminated:
    case kpx_codeInterrupted: return "";
    default: break;
  }
  // 126 is the tilde, handled above. The returned view points into the caller's `single`, which
  // must therefore outlive it. A control character that the switch does not list ends up as "$".
  if ((code >= 32 && code <= 125) || (code >= 127 && code <= 255)) {
    single[0] = static_cast<char>(code);
    return std::string_view(single, 1);
  }
  return "$";
}

// Appends text to a line unless it does not fit whole; a line that cannot
// take it is full and shows a blank in its last place. The width taken.
uint8_t Append(char* line, uint8_t& cursor, uint8_t& fill, std::string_view text) {
  if (text.empty() || fill == dbg_full) return 0;
  if (cursor + text.size() > kLineChars) {
    // A full line stays full until EmptyRecord: further appends return 0 and PushBackInput leaves
    // it alone. An error noted from then on points at the blank in the last place.
    fill = dbg_full;
    line[kLineChars - 1] = ' ';
    cursor = static_cast<uint8_t>(kLineChars);
    line[kLineChars] = '\0';
    return 0;
  }
  std::memcpy(line + cursor, text.data(), text.size());
  cursor = static_cast<uint8_t>(cursor + text.size());
  line[cursor] = '\0';
  // Text that ends exactly at kLineChars still leaves the line partial; the next non-empty append
  // marks it full and replaces its last character with the blank.
  fill = dbg_partial;
  return static_cast<uint8_t>(text.size());
}

// Markers of the escapes in the formatted view and the error text.
struct Marker {
  char escape;
  const char* text;
};
// The keys are the characters Escape writes after '~'. A new escape there needs an entry here too,
// or MarkerOf turns it into an empty text.
constexpr Marker kMarkers[] = {{'^', "<END>"}, {'d', "<DCAS>"}, {'e', "<EOF>"}, {'g', "<GET>"},
                               {'l', "<NL>"},  {'n', "<NL+END>"}, {'~', "~"}};

const char* MarkerOf(char escape) {
  for (const Marker& m : kMarkers)
    if (m.escape == escape) return m.text;
  return "";
}

// A raw line with its escapes expanded; `errorAt` (an index in the raw line,
// -1 none) gets "<Err>" after the character there.
std::string Expand(const char* raw, size_t length, int errorAt) {
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    // An escape pair covers two raw indexes and the error may lie on either, so the whole range
    // from start to i is compared. With raw "A~n" and errorAt 2, the pair covers 1 to 2 and the
    // result is "A<NL+END><Err>".
    const size_t start = i;
    if (raw[i] == '~' && i + 1 < length)
      text += MarkerOf(raw[++i]);
    else
      text += raw[i];
    if (errorAt >= static_cast<int>(start) && errorAt <= static_cast<int>(i)) text += "<Err>";
  }
  return text;
}

}  // namespace
}  // namespace dbg_impl

using namespace dbg_impl;

// ---- The formatted view: a ring of lines ------------------------------------------------

struct Scpi_Debugger::View {
  uint16_t width;
  uint16_t count;
  uint16_t first = 0;  // oldest line
  uint16_t used = 0;
  char* lines;         // count lines of width + 1 bytes
  const char** table;  // handed to "FormattedSCPIData"

  char* Line(uint16_t i) const { return lines + static_cast<size_t>((first + i) % count) * (width + 1u); }
  void Clear() { first = used = 0; }
  // Adds a line; the oldest goes when the ring is full. Cut to the width.
  void Add(std::string_view prefix, std::string_view text) {
    // Dropping the oldest line frees just the slot that Line(used) then yields. With count 3,
    // first 0 and used 3, first becomes 1 and used 2, and the new line goes to slot (1 + 2) % 3 =
    // 0.
    if (used == count) {
      first = static_cast<uint16_t>((first + 1) % count);
      --used;
    }
    char* line = Line(used++);
    std::string whole(prefix);
    whole += text;
    const size_t n = std::min<size_t>(whole.size(), width);
    std::memcpy(line, whole.data(), n);
    line[n] = '\0';
  }
};

// ---- The stream the parser uses --------------------------------------------------------

class Scpi_Debugger::TeeStream final : public Kpx_Driver {
 public:
  explicit TeeStream(Scpi_Debugger& tee) : tee_(tee) {}
  ~TeeStream() override = default;

  int Version() const override { return tee_.driver_->Version(); }
  // The tee belongs to its port, which destroys it; the stream is part of it.
  void Destroy() override {}

  Kpx_Happening Open() override { return tee_.driver_->Open(); }
  // Closing the stream ends the tee (not the wrapped driver).
  Kpx_Happening Close() override {
    // This frees the block in which the stream itself lies, so no member may be touched
    // afterwards, and the pointer from Stream() is dead once Close returns.
    tee_.Destroy();
    return 0;
  }
  Kpx_Code ReadCode() override {
    const Kpx_Code code = tee_.driver_->ReadCode();
    if (tee_.Recording()) tee_.RecordInput(code);
    return code;
  }
  void PushBackCode() override {
    // The record follows the driver here, so that the code is recorded once when it is read again.
    tee_.driver_->PushBackCode();
    if (tee_.Recording()) tee_.PushBackInput();
  }
  size_t ReadBlock(uint8_t* buffer, size_t n) override {
    const size_t got = tee_.driver_->ReadBlock(buffer, n);
    // Only the number of bytes is recorded, not the data; successive reads add up to one entry.
    if (tee_.Recording()) tee_.RecordBlockRead(got);
    return got;
  }
  Kpx_Happening WriteCode(Kpx_Code code) override {
    const Kpx_Happening h = tee_.driver_->WriteCode(code);
    // Recorded whatever the driver returned, so the output line shows what was sent to the driver,
    // including a code it refused.
    if (tee_.Recording()) tee_.RecordOutput(code);
    return h;
  }
  Kpx_Happening WriteBlock(const uint8_t* data, size_t n) override {
    const Kpx_Happening h = tee_.driver_->WriteBlock(data, n);
    RecordWritten(data, n);
    return h;
  }
  Kpx_Happening WriteBlock2(const uint8_t* data, size_t n) override {
    const Kpx_Happening h = tee_.driver_->WriteBlock2(data, n);
    RecordWritten(data, n);
    return h;
  }
  Kpx_Happening Call(CallFunction function, void* user) override { return tee_.driver_->Call(function, user); }
  Kpx_Happening Flush() override { return tee_.driver_->Flush(); }
  Kpx_Happening Control(uint32_t item) override { return tee_.driver_->Control(item); }
  int32_t Status(uint32_t item) override { return tee_.driver_->Status(item); }
  void SetStatusBits(uint8_t mask) override { tee_.driver_->SetStatusBits(mask); }
  void ClearStatusBits(uint8_t mask) override { tee_.driver_->ClearStatusBits(mask); }
  uint8_t ReadStatusByte() override { return tee_.driver_->ReadStatusByte(); }
  void SetServiceRequestEnable(uint8_t mask) override { tee_.driver_->SetServiceRequestEnable(mask); }
  uint8_t ReadServiceRequestEnable() override { return tee_.driver_->ReadServiceRequestEnable(); }

 private:
  void RecordWritten(const uint8_t* data, size_t n) {
    if (!tee_.Recording()) return;
    // Stops at a full line, which spares a walk through the rest of a large block.
    for (size_t i = 0; i < n && tee_.record_.outputFill != dbg_full; ++i) tee_.RecordOutput(data[i]);
  }

  Scpi_Debugger& tee_;
};

// ---- Creation --------------------------------------------------------------------------

Scpi_Debugger::Scpi_Debugger(Kpx_MemMgr& mm, Kpx_Driver* driver, View* view, TeeStream* stream)
    : mm_(mm), driver_(driver), view_(view), stream_(stream) {
  EmptyRecord();
}

Kpx_Ptr<Scpi_Debugger> Scpi_Debugger::Create(Kpx_MemMgr& mm, Kpx_Driver* driver, int wrapMode, uint16_t lineWidth,
                                             uint16_t lineCount) {
  if (!driver || wrapMode != 1) return nullptr;
  View* view = nullptr;
  // Without a width or a count there is no view, and records then reach the application through
  // the raw function alone.
  if (lineWidth && lineCount) {
    view = Kpx_New<View>(mm);
    char* lines = static_cast<char*>(mm.AllocateArray(lineCount, lineWidth + 1u));
    auto** table = static_cast<const char**>(mm.AllocateArray(lineCount, sizeof(char*)));
    // The three allocations are checked together, so that one failure gives back whatever the
    // others obtained.
    if (!view || !lines || !table) {
      mm.Free(lines);
      mm.Free(table);
      Kpx_Free(mm, view);
      return nullptr;
    }
    view->width = lineWidth;
    view->count = lineCount;
    view->lines = lines;
    view->table = table;
  }
  // Tee and stream share one allocation, the tee first, so that one Free in Destroy releases both.
  void* block = mm.Allocate(sizeof(Scpi_Debugger) + sizeof(TeeStream));
  if (!block) {
    if (view) {
      mm.Free(view->lines);
      mm.Free(view->table);
      Kpx_Free(mm, view);
    }
    return nullptr;
  }
  auto* tee = static_cast<Scpi_Debugger*>(block);
  // The stream is built before the tee it refers to; this works because its constructor merely
  // stores the reference.
  auto* stream = new (static_cast<char*>(block) + sizeof(Scpi_Debugger)) TeeStream(*tee);
  return Kpx_Ptr<Scpi_Debugger>(new (block) Scpi_Debugger(mm, driver, view, stream));
}

void Scpi_Debugger::Destroy() {
  // Fetched before the destructor runs, because the last Free takes place when the members are
  // gone.
  Kpx_MemMgr& mm = mm_;
  if (view_) {
    mm.Free(view_->lines);
    mm.Free(view_->table);
    Kpx_Free(mm, view_);
  }
  // Built by placement new, so its destructor has to be called by hand, and while the tee it
  // refers to still exists.
  stream_->~TeeStream();
  this->~Scpi_Debugger();
  mm.Free(this);  // the stream lies in the same block
}

Kpx_Driver* Scpi_Debugger::Stream() { return stream_; }

Kpx_Happening Scpi_Debugger::Connect(std::string_view name, Kpx_Module* handle) {
  if (name != "hapreporter") return hap_badArgument;
  // A null handle gives a null reporter and so disconnects the present one. A module that is not a
  // Kpx_HappeningSink is refused, and the earlier reporter stays connected.
  auto* reporter = dynamic_cast<Kpx_HappeningSink*>(handle);
  if (handle && !reporter) return hap_badArgument;
  reporter_ = reporter;
  return 0;
}

Kpx_Module* Scpi_Debugger::Get(std::string_view name) const { return name == "hapreporter" ? reporter_ : nullptr; }

Kpx_Happening Scpi_Debugger::RegisterFunction(std::string_view name, RawFunction function, void* user) {
  if (name != "RawSCPIData") return hap_badArgument;
  // A null function hands the records back to the tee's own formatter, since Deliver tests raw_.
  raw_ = function;
  rawUser_ = user;
  return 0;
}

Kpx_Happening Scpi_Debugger::RegisterFunction(std::string_view name, FormattedFunction function, void* user) {
  if (name != "FormattedSCPIData") return hap_badArgument;
  formatted_ = function;
  formattedUser_ = user;
  return 0;
}

// ---- Recording -----------------------------------------------------------------------

void Scpi_Debugger::EmptyRecord() {
  record_ = Dbg_RawRecord{};
  // -1 stands for no error, as 0 is a valid index into the input line.
  record_.errorPosition = -1;
  // -1 means that no block entry is open; 0 is an open entry that has no bytes yet.
  pendingBlock_ = -1;
  std::memset(widths_, 0, sizeof widths_);
}

void Scpi_Debugger::CloseBlockEntry() {
  // The length is written when the next code arrives or the lines are ended, because further reads
  // may still add to it. Reads of 512 and 88 bytes give "<block, len = 600 >".
  if (pendingBlock_ < 0) return;
  char text[24];
  std::snprintf(text, sizeof text, "%d >", static_cast<int>(pendingBlock_));
  pendingBlock_ = -1;
  Append(record_.input, record_.inputCursor, record_.inputFill, text);
}

void Scpi_Debugger::RecordInput(Kpx_Code code) {
  CloseBlockEntry();
  char single[1];
  const uint8_t width = Append(record_.input, record_.inputCursor, record_.inputFill, Escape(code, false, single));
  // The widths of the latest codes, so that a pushed-back code is taken out
  // whole (an escape pair as two characters).
  std::memmove(widths_, widths_ + 1, sizeof widths_ - 1);
  // The newest width is in the last place. Codes that left no text enter a 0, which keeps the
  // history in step with the codes read.
  widths_[sizeof widths_ - 1] = width;
}

void Scpi_Debugger::PushBackInput() {
  const uint8_t width = widths_[sizeof widths_ - 1];
  // The history moves back even if the text is left alone below. After "A" and a newline the line
  // is "A~l" with the widths 1 and 2: one push-back leaves "A", a second one empties the line.
  // Past the stored history the widths are 0 and nothing is removed.
  std::memmove(widths_ + 1, widths_, sizeof widths_ - 1);
  widths_[0] = 0;
  if (width == 0 || record_.inputCursor < width || record_.inputFill == dbg_full) return;
  record_.inputCursor = static_cast<uint8_t>(record_.inputCursor - width);
  record_.input[record_.inputCursor] = '\0';
  if (record_.inputCursor == 0) record_.inputFill = dbg_empty;
}

void Scpi_Debugger::RecordBlockRead(size_t count) {
  if (pendingBlock_ < 0) {
    Append(record_.input, record_.inputCursor, record_.inputFill, "<block, len = ");
    pendingBlock_ = 0;
  }
  // The sum stops at INT32_MAX instead of overflowing.
  pendingBlock_ += static_cast<int32_t>(std::min<size_t>(count, INT32_MAX - pendingBlock_));
}

void Scpi_Debugger::RecordOutput(Kpx_Code code) {
  char single[1];
  Append(record_.output, record_.outputCursor, record_.outputFill, Escape(code, true, single));
}

// ---- Tee operations --------------------------------------------------------------------

void Scpi_Debugger::NoteError(Kpx_Happening happening) {
  // The first error of a record is kept; later ones are ignored until EmptyRecord.
  if (!Recording() || record_.errorPosition >= 0) return;
  record_.happening = happening;
  // An empty line gets a blank, so that index 0 exists for the error to point at.
  if (record_.inputCursor == 0) Append(record_.input, record_.inputCursor, record_.inputFill, " ");
  // The error belongs to the last character recorded. After "A~l" that is index 2, the second half
  // of the pair, which is why Expand and Format compare ranges.
  record_.errorPosition = static_cast<int16_t>(record_.inputCursor - 1);
}

void Scpi_Debugger::EndLines() {
  // Has to come before the zeros are set, because it can still append text and move the cursor.
  CloseBlockEntry();
  record_.input[record_.inputCursor] = '\0';
  record_.output[record_.outputCursor] = '\0';
}

bool Scpi_Debugger::ErrorText(char* buffer, size_t size) {
  if (!buffer || size == 0) return false;
  buffer[0] = '\0';
  if (!Recording()) return false;
  EndLines();
  const std::string text = Expand(record_.input, record_.inputCursor, record_.errorPosition);
  // A longer text is cut to the buffer, with one byte kept for the zero. The record itself is not
  // emptied, so the message can go on being recorded.
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return true;
}

void Scpi_Debugger::MessageBoundary(bool messageEnded) {
  // Without recorded input there is no delivery, and output recorded so far stays for a later
  // boundary.
  if (!Recording() || record_.inputCursor == 0) return;
  // In the other recording mode the record serves ErrorText alone and is dropped here undelivered.
  if (mode_ == dbg_record) {
    record_.endFlag = messageEnded ? 1 : 0;
    EndLines();
    Deliver();
  }
  // Follows the delivery because the raw function gets a pointer to this very record; what it
  // wants to keep it must copy during the call.
  EmptyRecord();
}

// The registered raw function gets the record; without one the tee's own
// formatter turns it into the formatted view.
void Scpi_Debugger::Deliver() {
  if (raw_) {
    raw_(stream_, &record_, rawUser_);
    return;
  }
  if (!view_) return;
  Format();
  // Lines gather over several boundaries until one ends the message. They are then cleared even if
  // no function is registered, and the table's pointers hold just for the call, as the ring's
  // memory is used again.
  if (record_.endFlag && view_->used > 0) {
    for (uint16_t i = 0; i < view_->used; ++i) view_->table[i] = view_->Line(i);
    if (formatted_) formatted_(view_->table, view_->used, formattedUser_);
    view_->Clear();
  }
}

// Input lines "> ", one "! " line per stream event, the error's "? " lines
// (a caret under it and its number and text), and the output line "< ".
void Scpi_Debugger::Format() {
  const char* raw = record_.input;
  const size_t length = record_.inputCursor;
  std::string line;
  int caretColumn = -1;
  // Ends the current input line and puts the error's lines below it. For "AB~n" with the error at
  // index 1 the view gets "> AB", then "?  ^" with the caret below the B, the error's number and
  // text, and last "! <NL+END>". The prefixes are equally wide, so the columns agree.
  auto endLine = [&] {
    if (!line.empty()) view_->Add("> ", line);
    if (caretColumn >= 0) {
      view_->Add("? ", std::string(static_cast<size_t>(caretColumn), ' ') + "^");
      // With another kind of reporter, or none, the cast gives null and the caret stands alone.
      if (const auto* shr = dynamic_cast<const Shr_HappeningReporter*>(reporter_)) {
        char text[96];
        const char* message = shr->TextOf(record_.happening);
        std::snprintf(text, sizeof text, "%d, %s", shr->ScpiNumberOf(record_.happening), message ? message : "");
        view_->Add("? ", text);
      }
    }
    line.clear();
    caretColumn = -1;
  };
  for (size_t i = 0; i < length; ++i) {
    const size_t start = i;
    // "~~" is a literal tilde and not an event, so it goes to the other branch, which adds one
    // tilde to the line.
    if (raw[i] == '~' && i + 1 < length && raw[i + 1] != '~') {
      endLine();
      view_->Add("! ", MarkerOf(raw[++i]));
    } else {
      if (raw[i] == '~' && i + 1 < length) ++i;
      line += raw[i];
    }
    if (record_.errorPosition >= static_cast<int>(start) && record_.errorPosition <= static_cast<int>(i))
      caretColumn = static_cast<int>(line.empty() ? 0 : line.size() - 1);
  }
  // Writes the text after the last event, or an error still waiting for its caret.
  endLine();
  // A "< " line without output says nothing and is left out.
  if (record_.outputCursor > 0) view_->Add("< ", Expand(record_.output, record_.outputCursor, -1));
}

void Scpi_Debugger::SetMode(int mode) {
  // Setting the present mode again changes nothing, so a record in progress is not lost.
  if (mode == mode_ || mode < dbg_record || mode > dbg_recordQuiet) return;
  const int old = mode_;
  mode_ = mode;
  if (old == dbg_passThrough) {
    // What was recorded before the pass-through has no link with the input that follows. A change
    // between the two recording modes keeps the raw record, so ErrorText still has the current
    // message.
    EmptyRecord();
    if (mode == dbg_record && view_) view_->Clear();
  } else if (old == dbg_recordQuiet && mode == dbg_record && view_) {
    view_->Clear();
  }
}
