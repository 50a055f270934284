/*
 * Turns readings from the handler connector into failure words and messages, and runs the tests
 * that use them. The check helpers return 0 on a match; otherwise they append a message and return
 * the suspect bits, so a test can OR its results together. RunInternalTest passes one message list
 * through the tests, takes the first non-zero word as the failure and stores both in EtResults,
 * which TakeEtMessage and ClearEtReport then empty.
 */
#include "ui/scpi/diag/PortTest.h"

#include <bit>
#include <string>

#include "anapci/anapci.h"
#include "hw/analog/common/IgnoreResult.h"
#include "stx/string.h"
#include "win/win.h"

namespace BrellDiag {

// The masks are computed from the shifts, so the shifts must stay declared ahead of them in the
// class. Each constant is widened to PortWord before shifting, because maskX0 is 1 << 32 and does
// not fit a 32-bit int.
ETPortConst::ETPortConst()
    : shiftA(0),
      shiftB(8),
      shiftE(16),
      shiftS(24),
      shiftX(32),
      maskA(PortWord{0xFF} << shiftA),
      maskB(PortWord{0xFF} << shiftB),
      maskE(PortWord{0xFF} << shiftE),
      maskS(PortWord{0x3F} << shiftS),
      maskS0(PortWord{1} << shiftS),
      maskS1(PortWord{2} << shiftS),
      maskS2(PortWord{4} << shiftS),
      maskS3(PortWord{8} << shiftS),
      maskS4(PortWord{16} << shiftS),
      maskS5(PortWord{32} << shiftS),
      maskS6S7(PortWord{0xC0} << shiftS),
      maskX0(PortWord{1} << shiftX),
      maskX1(PortWord{2} << shiftX),
      maskX5(PortWord{32} << shiftX),
      maskX6(PortWord{64} << shiftX),
      maskX(PortWord{0x7F} << shiftX) {}

// ---- checks -------------------------------------------------------------------

std::string PortTest::FormatHex(PortWord word) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "0x";
  // Digit 9 takes bits 36-39, so higher bits are not printed. An underscore follows digits 8, 6, 4
  // and 2.
  for (int digit = 9; digit >= 0; --digit) {
    text += kDigits[(word >> (4 * digit)) & 0xF];
    if (digit % 2 == 0 && digit > 0) text += '_';
  }
  return text;
}

void PortTest::Wait() { Sleep(1); }

PortWord PortTest::CheckLine(long reading, long expected, PortWord failMask, const char* text,
                             EtMessages& messages) const {
  // Only the low byte counts, both here and in the message.
  if ((reading & 0xFF) == (expected & 0xFF)) return 0;
  messages.push_back(stx::format("%s FAILED, %s; read=%ld, expect=%ld", name_.c_str(), text, reading & 0xFF,
                                 expected & 0xFF));
  return failMask;
}

namespace {

// The w bits of value, most significant first.
std::string Bits(PortWord value, int width) {
  std::string bits;
  for (int i = width - 1; i >= 0; --i) bits += (value >> i) & 1 ? '1' : '0';
  return bits;
}

}  // namespace

namespace {

// Each port's name in the messages and its field of the port word, in the
// order of PortTest::Port.
struct PortField {
  const char* name;
  const int ETPortConst::*shift;
  const PortWord ETPortConst::*mask;
};
// Indexed by the numeric value of PortTest::Port, so a new row must keep the enumerators' order.
constexpr PortField kPortFields[] = {
    {"port A", &ETPortConst::shiftA, &ETPortConst::maskA},
    {"port B", &ETPortConst::shiftB, &ETPortConst::maskB},
    {"port E", &ETPortConst::shiftE, &ETPortConst::maskE},
    {"port S", &ETPortConst::shiftS, &ETPortConst::maskS},
};

const PortField& FieldOf(PortTest::Port port) { return kPortFields[static_cast<int>(port)]; }

}  // namespace

PortWord PortTest::MaskOf(Port port) const { return this->*FieldOf(port).mask; }
int PortTest::ShiftOf(Port port) const { return this->*FieldOf(port).shift; }

PortWord PortTest::CheckPort(Port port, long reading, long expected, PortWord failMask, const char* text,
                             EtMessages& messages) const {
  const int shift = ShiftOf(port);
  // Each field is one unbroken run of bits, so the count of set bits is its width: 8 for port A, 6
  // for port S.
  const int width = std::popcount(MaskOf(port));
  const PortWord m = (PortWord{1} << width) - 1;
  // The field's width cuts off higher bits: a port S reading of 0xCC is compared as 0x0C, so S6-S7
  // play no part.
  const PortWord r = (static_cast<PortWord>(static_cast<uint32_t>(reading)) & m) << shift;
  const PortWord e = (static_cast<PortWord>(static_cast<uint32_t>(expected)) & m) << shift;
  if (r == e) return 0;
  messages.push_back(stx::format("%s FAILED, %s; %s: read=%s, expect=%s", name_.c_str(), text, FieldOf(port).name,
                                 Bits(r >> shift, width).c_str(), Bits(e >> shift, width).c_str()));
  // Port B read as 0x30 instead of 0x34 gives 0x04 << 8 = 0x0400. The caller's failMask adds the
  // lines that could have spoiled the reading, and joins only on a failure.
  return ((r ^ e) | failMask) & kPortWordBits;
}

PortWord PortTest::CheckWord(PortWord reading, PortWord expected, PortWord failMask, const char* text,
                             EtMessages& messages) const {
  if (reading == expected) return 0;
  const PortWord diff = (reading ^ expected) & kPortWordBits;
  messages.push_back(stx::format("%s FAILED, %s; read=%s, expect=%s, diff=%s", name_.c_str(), text,
                                 FormatHex(reading).c_str(), FormatHex(expected).c_str(),
                                 FormatHex(diff).c_str()));
  return (diff | failMask) & kPortWordBits;
}

// ---- the run ---------------------------------------------------------------------

namespace {

constexpr const char* kNoError = "No Error";

}  // namespace

void ResetPulse(IAnapciIo24& io) {
  AnaHw::IgnoreResult(io.SetReset(1), AnaHw::Unchecked::kHandlerPort);
  Sleep(1);
  AnaHw::IgnoreResult(io.SetReset(0), AnaHw::Unchecked::kHandlerPort);
  Sleep(1);
}

void RunInternalTest(IAnapciIo24& io, EtResults& results) {
  results.failed = false;
  EtMessages run;
  const std::vector<std::unique_ptr<PortTest>> tests = MakePortTests();
  ResetPulse(io);
  for (const std::unique_ptr<PortTest>& test : tests) {
    const PortWord word = test->Run(io, run);
    if (word == 0) continue;
    results.failed = true;
    // The summary goes in front of the details, so TakeEtMessage hands it out before them.
    run.insert(run.begin(), stx::format("%s FAILED; portFail=%s", test->GetName().c_str(),
                                        PortTest::FormatHex(word).c_str()));
    // Trimming takes from the back, so older messages win: with 18 stored and 5 new ones, the
    // summary and one detail survive.
    results.messages.insert(results.messages.end(), run.begin(), run.end());
    while (results.messages.size() > kEtMaxMessages) results.messages.pop_back();
    results.failWord |= word;
    break;
  }
}

std::string TakeEtMessage(EtResults& results) {
  if (results.messages.empty()) return kNoError;
  std::string oldest = std::move(results.messages.front());
  results.messages.pop_front();
  return oldest;
}

void ClearEtReport(EtResults& results) {
  results.failWord = 0;
  results.messages.clear();
}

}  // namespace BrellDiag
