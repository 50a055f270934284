#pragma once
// The string port adapter: runs SCPI text through a parser stack of its own
// (the port named "STRING") without any I/O channel. The automation
// Application object's parse method (and VBA macros through it) hands it a
// command string and gets the response text back; the automation property
// bodies report their errors into this port's error queue, tagged with its
// parser handle.
//
// Every command handler runs under the "default" command lock. A remote
// port's command waits for the UI thread to run it while it holds that
// lock, so Parse, which runs on the UI thread, only tries the lock: when
// another session holds it, nothing runs, -200 (30200) goes into this
// port's error queue and Parse fails.
//
// The port keeps its own status byte: the service request enable never
// holds bit 6, and RQS (bit 6) rises with the first set status bit that is
// enabled, which calls OnServiceRequest(true) once per rising edge. The
// program's port hands each rising edge to the service-request function it
// was made with (the program raises the automation "RQS" event there).
//
// Thread: Parse and Execute on the UI thread; the status functions on any
// thread that posts a happening to this port.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "com/hresult.h"

class Scpi_Parser;
using Scpi_Handle = Scpi_Parser;
class ScpiSessionMgr;

class CStringParser {
 public:
  // Builds the STRING port over the manager (which outlives it), reports
  // power on (30006) to its reporter and gives the reporter a tee slot, so
  // that broadcast status happenings reach it.
  explicit CStringParser(ScpiSessionMgr& sessions);
  virtual ~CStringParser();
  CStringParser(const CStringParser&) = delete;
  CStringParser& operator=(const CStringParser&) = delete;

  // The request-service bit rose (true) or fell (false); nothing here.
  virtual void OnServiceRequest(bool asserted);

  // The STRING port's parser handle; null when the port could not be built.
  Scpi_Handle* GetScpiHandle() const;
  // Reports a happening (30000 + n for SCPI error -n) to the port.
  void ReportError(int code);
  // Runs `text` (one or more program messages; the end of the text ends the
  // last one) through the port. `result` gets the response, with a final
  // line feed, or nothing when there is none. A response of 65535 cells or
  // more is dropped and -321 "Out of memory" queued. E_FAIL when the port
  // has no parser.
  HRESULT Execute(std::u16string_view text, std::optional<std::u16string>* result);

  class StringPort;

 private:
  std::unique_ptr<StringPort> port_;
};

class BrellStringParser : public CStringParser {
 public:
  // Called once per rising edge of the request-service bit, on the thread
  // that reported the happening which raised it. May be empty.
  using ServiceRequestFn = std::function<void()>;

  BrellStringParser(ScpiSessionMgr& sessions, ServiceRequestFn onServiceRequest);
  ~BrellStringParser() override;

  // Calls the service-request function when asserted.
  void OnServiceRequest(bool asserted) override;
  // Execute under the command lock, taken without waiting: E_FAIL (and
  // 30200 reported) when another session holds it, or when the port's
  // parser, evaluator or resource locks are missing.
  virtual HRESULT Parse(std::u16string_view text, std::optional<std::u16string>* result);

 private:
  ServiceRequestFn onServiceRequest_;
};
