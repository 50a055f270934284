#pragma once
// The debug tee ("Scpi Debugger Rev 3.10"): sits between a port's parser and
// its I/O driver. The parser talks to the tee's Stream(), which passes every
// call on to the driver; while recording, the tee also keeps the traffic of
// each program message as a raw record (input and output line with escapes
// for stream events) and a formatted view, which it hands to the registered
// functions "RawSCPIData" and "FormattedSCPIData". The parser asks it for
// the text of the message in which an error occurred (with "<Err>" where it
// was found) and uses it as the error's explanatory text.
//
// Modes: 0 record and deliver, 1 pass through (the ports' setting: nothing
// is recorded and no function is called), 2 record without delivering (the
// error text stays available).
//
// Raw encoding: characters 32 to 125 and 127 to 255 as they are, "~" as
// "~~", newline "~l", END "~^", newline with END "~n", GET "~g", device
// clear "~d", end of input "~e", the stream conditions not at all, any
// other code "$". A line holds 79 characters; a full line takes no more.
//
// Ports: "hapreporter" (Kpx_HappeningSink; a Shr_HappeningReporter gives
// the formatted view the SCPI number and text of an error); other names -78.
//
// Thread: the port's worker thread; the registered functions run on it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kpx/debug.h"
#include "kpx/driver.h"

class Kpx_MemMgr;
class Kpx_HappeningSink;

// One recorded line: 79 characters and a NUL.
inline constexpr size_t dbg_lineSize = 80;

enum Dbg_Fill : uint8_t { dbg_empty = 0, dbg_partial = 1, dbg_full = 2 };

// What "RawSCPIData" receives at the end of each recorded stretch.
struct Dbg_RawRecord {
  char input[dbg_lineSize];
  char output[dbg_lineSize];
  uint8_t inputCursor;
  uint8_t outputCursor;
  uint8_t inputFill;   // Dbg_Fill
  uint8_t outputFill;  // Dbg_Fill
  int16_t errorPosition;  // index in `input`, -1 none
  Kpx_Happening happening;  // the first error of the message
  uint8_t endFlag;          // the program message ended here
};

class Scpi_Debugger final : public Scpi_DebugSink {
 public:
  enum Mode : int { dbg_record = 0, dbg_passThrough = 1, dbg_recordQuiet = 2 };

  // Receives the raw record (the tee's stream, the record, the user data).
  using RawFunction = void (*)(Kpx_Driver* stream, const Dbg_RawRecord* record, void* user);
  // Receives the formatted lines of a program message.
  using FormattedFunction = void (*)(const char* const* lines, int count, void* user);

  // Wrap mode 1 gives a stream of the tee's own that forwards to `driver`,
  // which is left unchanged; other wrap modes are refused (null). With a
  // line width and count both non-zero the tee keeps a formatted view of
  // that many lines. Null without memory or without a driver. The tee starts
  // in mode 0.
  static Kpx_Ptr<Scpi_Debugger> Create(Kpx_MemMgr& mm, Kpx_Driver* driver, int wrapMode, uint16_t lineWidth,
                                       uint16_t lineCount);

  int Version() const override { return 310; }
  // Frees the tee and its stream; the wrapped driver is not closed.
  void Destroy() override;

  // The driver object the parser uses in place of the wrapped one.
  Kpx_Driver* Stream();
  Kpx_Driver* Wrapped() const { return driver_; }

  void NoteError(Kpx_Happening happening) override;
  bool ErrorText(char* buffer, size_t size) override;
  void MessageBoundary(bool messageEnded) override;

  // Values other than 0, 1 and 2 change nothing.
  void SetMode(int mode);
  int GetMode() const { return mode_; }

  // "RawSCPIData" and "FormattedSCPIData" (each with its signature); other
  // names -78.
  Kpx_Happening RegisterFunction(std::string_view name, RawFunction function, void* user);
  Kpx_Happening RegisterFunction(std::string_view name, FormattedFunction function, void* user);

  Kpx_Happening Connect(std::string_view name, Kpx_Module* handle) override;
  Kpx_Module* Get(std::string_view name) const override;

  // The current raw record (for inspection).
  const Dbg_RawRecord& Record() const { return record_; }

  struct View;
  class TeeStream;
  Scpi_Debugger(Kpx_MemMgr& mm, Kpx_Driver* driver, View* view, TeeStream* stream);

 private:
  ~Scpi_Debugger() override = default;
  friend class TeeStream;

  bool Recording() const { return mode_ != dbg_passThrough; }
  void RecordInput(Kpx_Code code);
  void RecordOutput(Kpx_Code code);
  void RecordBlockRead(size_t count);
  void CloseBlockEntry();
  void PushBackInput();
  void EmptyRecord();
  void EndLines();
  void Format();
  void Deliver();

  Kpx_MemMgr& mm_;
  Kpx_Driver* driver_;
  View* view_;  // null without a formatted view
  TeeStream* stream_;
  int mode_ = dbg_record;
  Kpx_HappeningSink* reporter_ = nullptr;
  RawFunction raw_ = nullptr;
  void* rawUser_ = nullptr;
  FormattedFunction formatted_ = nullptr;
  void* formattedUser_ = nullptr;
  Dbg_RawRecord record_{};
  uint8_t widths_[dbg_lineSize] = {};  // characters each recorded input code took
  int32_t pendingBlock_ = -1;          // bytes of the block being read, -1 none
};
