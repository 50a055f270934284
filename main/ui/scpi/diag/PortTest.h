#pragma once
// The handler connector's internal test: five tests drive the connector's
// outputs through the digital I/O object and read them back through a
// loopback fixture. Every reading, expectation and result is a 40-bit
// port word (bits 0-7 port A, 8-15 port B, 16-23 port E, 24-29 the special
// lines S0-S5, 30-31 S6-S7, 32-38 the strobes and pulses X0-X6); a set bit
// of a result names a line under suspicion. A failed check appends a
// message to the run's list and the test goes on.
//
// RunInternalTest runs InitTest, BasicSioTest, SwapSendPass, BasicPortTest
// and WalkPortTest after a reset pulse and stops at the first failing one;
// its result store keeps the last run's verdict, the union of the failure
// words and at most 20 messages until cleared.
//
// Thread: the UI thread (the SCPI command that runs it); the waits of 1 ms
// block it.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class IAnapciIo24;

namespace BrellDiag {

using PortWord = uint64_t;
inline constexpr PortWord kPortWordBits = (PortWord{1} << 40) - 1;
using EtMessages = std::vector<std::string>;

// The port word's fields: shifts and masks.
class ETPortConst {
 public:
  ETPortConst();

  const int shiftA, shiftB, shiftE, shiftS, shiftX;
  const PortWord maskA, maskB, maskE, maskS;
  const PortWord maskS0, maskS1, maskS2, maskS3, maskS4, maskS5;
  const PortWord maskS6S7;
  const PortWord maskX0, maskX1, maskX5, maskX6;
  const PortWord maskX;
};

class PortTest : public ETPortConst {
 public:
  // The ports of a port E reading: A, B, E or S (the special lines).
  enum class Port { kA, kB, kE, kS };

  explicit PortTest(std::string name) : name_(std::move(name)) {}
  virtual ~PortTest() = default;
  PortTest(const PortTest&) = delete;
  PortTest& operator=(const PortTest&) = delete;

  std::string GetName() const { return name_; }
  // Runs every step over io; appends a message per failed check; returns
  // the union of the checks' results.
  virtual PortWord Run(IAnapciIo24& io, EtMessages& messages) = 0;

  // "0x" and ten lower-case hex digits grouped by two: 0x00_02_00_00_00.
  static std::string FormatHex(PortWord word);

 protected:
  static void Wait();
  // A line reading (0 or 1) against its expectation.
  PortWord CheckLine(long reading, long expected, PortWord failMask, const char* text,
                     EtMessages& messages) const;
  // The port's field of the port word and where it starts.
  PortWord MaskOf(Port port) const;
  int ShiftOf(Port port) const;
  // A port E reading taken as port.
  PortWord CheckPort(Port port, long reading, long expected, PortWord failMask, const char* text,
                     EtMessages& messages) const;
  PortWord CheckWord(PortWord reading, PortWord expected, PortWord failMask, const char* text,
                     EtMessages& messages) const;

 private:
  std::string name_;
};

// The five tests in the order a run makes them.
std::vector<std::unique_ptr<PortTest>> MakePortTests();

// What the runs leave for the report commands; one per program context.
struct EtResults {
  bool failed = false;
  PortWord failWord = 0;
  std::deque<std::string> messages;
};
inline constexpr size_t kEtMaxMessages = 20;

// The handler reset asserted for 1 ms, then released for 1 ms.
void ResetPulse(IAnapciIo24& io);
// A reset pulse, then the tests until the first failure; records it.
void RunInternalTest(IAnapciIo24& io, EtResults& results);
// The oldest message, taken out; "No Error" when there is none.
std::string TakeEtMessage(EtResults& results);
// Empties the failure word and the messages; the verdict stays.
void ClearEtReport(EtResults& results);

}  // namespace BrellDiag
