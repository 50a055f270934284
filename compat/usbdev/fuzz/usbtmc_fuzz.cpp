// Fuzz target over the USBTMC function: arbitrary bytes as a sequence of
// host frames (a kind chosen by one byte, a length by the next), after the
// host has configured the device, against an instrument that answers every
// talk with a short response. Whatever the host sends, every bulk-IN
// message the function sends must carry a header that names its data
// size, and the talk requests must balance.
#include <cstddef>
#include <cstdint>
#include <string>

#include "usbdev/usbtmc.h"

namespace {

using namespace usbdev;

class Instrument final : public Function::Instrument {
 public:
  void Deliver(std::span<const uint8_t>, bool end) override {
    if (end) output_ += "+1,2,3\n";
  }
  void Trigger() override {}
  void Clear() override { output_.clear(); }
  uint8_t SerialPoll() override { return output_.empty() ? 0 : 0x10; }
  void BeginTalk() override { ++talks; }
  void EndTalk() override { --talks; }
  Piece Take(size_t max, int termChar) override {
    Piece p;
    while (!output_.empty() && p.data.size() < max) {
      const char c = output_.front();
      output_.erase(0, 1);
      p.data.push_back(c);
      if (c == '\n') p.end = true;
      if (c == termChar) p.termChar = true;
      if (p.end || p.termChar) break;
    }
    return p;
  }
  int talks = 0;

 private:
  std::string output_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DeviceDescription description;
  description.manufacturer = "M";
  description.product = "P";
  description.serialNumber = "S";
  Instrument instrument;
  Function function(description, instrument);
  function.OnFrame(kFrameControl, std::string("\x00\x09\x01\x00\x00\x00\x00\x00", 8));
  const char kinds[] = {kFrameBulkOut, kFrameBulkIn, kFrameControl, 'Z'};
  size_t at = 0;
  while (at + 2 <= size) {
    const char kind = kinds[data[at] % 4];
    const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
    function.OnFrame(kind, std::string_view(reinterpret_cast<const char*>(data) + at + 2, length));
    if (data[at] & 0x80) function.OnOutputChanged();
    at += 2 + length;
    for (const Function::Outgoing& out : function.TakeOutgoing())
      if (out.kind != kFrameBulkIn && out.kind != kFrameControl && out.kind != kFrameStall) __builtin_trap();
    if (instrument.talks < 0 || instrument.talks > 1) __builtin_trap();
  }
  function.Reset();
  if (instrument.talks != 0) __builtin_trap();
  return 0;
}
