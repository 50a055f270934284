// kelvoctl: the downconverter's drivers on a simulated USB bus, driven from
// the command line.
//
//   kelvoctl [--log] [--accessories N] [CODE IN OUT]...
//
// Plugs N bare accessories (default 1), prints each "\\.\Kelvo-n" the
// drivers made once the bus has settled, then opens "\\.\Kelvo-0" for
// reading and writing and sends each request: CODE is the control code in
// hex, IN the input bytes in hex or "-" for none, OUT the output buffer's
// length (zero-filled) or "=hex" for its bytes. Each request prints
// "SSSSSSSS <Information>" (status in hex, byte count in decimal) and, with
// an output buffer, the whole buffer in hex after a blank. --log prints
// every setup packet the drivers send, as it goes out:
// "setup RT RQ VVVV IIII LLLL" and, for OUT data, up to 16 of its bytes.
// Hex is lower case. The debugger output of the drivers goes to the
// standard error stream.
//
// Exit status: 0 when every request was sent, 1 when the device cannot be
// opened, 2 for a bad command line ("--help" prints the usage and ends
// with 0; a wrong argument is named before the usage).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/kelvo_codes.h"
#include "kelvosim/kelvo_sim.h"
#include "kernel/user_io.h"

namespace {

struct Request {
  ULONG code;
  std::vector<std::uint8_t> input;
  std::vector<std::uint8_t> output;
};

struct Options {
  bool help = false;
  bool log = false;
  int accessories = 1;
  std::vector<Request> requests;
};

constexpr const char kUsage[] =
    "Usage: kelvoctl [--log] [--accessories N] [CODE IN OUT]...\n"
    "Plugs N simulated downconverters into a simulated USB bus, lets the drivers load their\n"
    "firmware, prints each device the drivers made (\\\\.\\Kelvo-0 ...), then sends each request\n"
    "to \\\\.\\Kelvo-0 and prints \"STATUS BYTES [OUTPUT]\": the status in hex, the byte count\n"
    "and, with an output buffer, the whole buffer in hex.\n"
    "\n"
    "Options:\n"
    "  --log             print every setup packet the drivers send (\"setup RT RQ VVVV IIII LLLL\"\n"
    "                    and up to 16 bytes of OUT data)\n"
    "  --accessories N   how many downconverters to plug, 0..64 (1)\n"
    "  --help            this text\n"
    "\n"
    "A request is three arguments:\n"
    "  CODE   the device-control code in hex (0x optional)\n"
    "  IN     the input bytes in hex, or - for none\n"
    "  OUT    the output buffer: its length (zero-filled), or =hex for its bytes\n"
    "\n"
    "The drivers' debug output goes to the error stream.\n"
    "Exit status: 0 every request sent, 1 the device cannot be opened, 2 a bad command line.\n";

std::optional<std::vector<std::uint8_t>> ParseHex(const std::string& text) {
  if (text.size() % 2) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = text.substr(i, 2);
    const unsigned long value = std::strtoul(pair.c_str(), &end, 16);
    if (*end || pair.find_first_of("+- ") != std::string::npos) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return bytes;
}

std::optional<unsigned long> ParseNumber(const std::string& text, int base) {
  if (text.empty() || text.find_first_of("+- ") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, base);
  return *end ? std::nullopt : std::optional<unsigned long>(value);
}

// The request, or what is wrong with it in error.
std::optional<Request> ParseRequest(const std::string& code, const std::string& in, const std::string& out,
                                    std::string& error) {
  const std::string digits = code.rfind("0x", 0) == 0 ? code.substr(2) : code;
  const auto value = ParseNumber(digits, 16);
  const auto input = in == "-" ? std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{}) : ParseHex(in);
  std::optional<std::vector<std::uint8_t>> output;
  if (!out.empty() && out[0] == '=') {
    output = ParseHex(out.substr(1));
  } else if (const auto length = ParseNumber(out, 10); length && *length <= (1u << 24)) {
    output = std::vector<std::uint8_t>(*length);
  }
  if (!value || *value > 0xFFFFFFFFul)
    error = code + ": CODE is a control code in hex";
  else if (!input)
    error = in + ": IN is hex bytes, or - for none";
  else if (!output)
    error = out + ": OUT is a length or =hex bytes";
  if (!error.empty()) return std::nullopt;
  return Request{static_cast<ULONG>(*value), *input, *output};
}

// The options and requests, or what is wrong with them in error.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  Options options;
  size_t i = 0;
  for (; i < args.size() && args[i].rfind("-", 0) == 0; ++i) {
    if (args[i] == "--help") {
      options.help = true;
    } else if (args[i] == "--log") {
      options.log = true;
    } else if (args[i] == "--accessories") {
      const auto n = i + 1 < args.size() ? ParseNumber(args[++i], 10) : std::nullopt;
      if (!n || *n > 64) {
        error = "--accessories needs a count 0..64";
        return std::nullopt;
      }
      options.accessories = static_cast<int>(*n);
    } else {
      error = "unknown option " + args[i];
      return std::nullopt;
    }
  }
  if (options.help) return options;
  if ((args.size() - i) % 3) {
    error = "a request is three arguments: CODE IN OUT";
    return std::nullopt;
  }
  for (; i < args.size(); i += 3) {
    auto request = ParseRequest(args[i], args[i + 1], args[i + 2], error);
    if (!request) return std::nullopt;
    options.requests.push_back(std::move(*request));
  }
  return options;
}

std::string Hex(const std::uint8_t* bytes, size_t count) {
  std::string text;
  char pair[3];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

std::mutex g_output;

void PrintLine(const std::string& line) {
  std::scoped_lock lock(g_output);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Prints the setup packets the drivers send.
class SetupLog final : public KernelSim::IBusObserver {
 public:
  void OnUrb(int, const URB&, PIRP) override {}
  void OnSetup(int, const KernelSim::SetupPacket& s, std::span<const std::uint8_t> out) override {
    char head[64];
    std::snprintf(head, sizeof head, "setup %02x %02x %04x %04x %04x", s.bmRequestType, s.bRequest, s.wValue, s.wIndex,
                  s.wLength);
    std::string line = head;
    if (!out.empty()) line += " " + Hex(out.data(), std::min<size_t>(out.size(), 16));
    PrintLine(line);
  }
};

int Run(const Options& options) {
  SetupLog log;  // outlives the bus, whose removals it may still see
  KelvoSim::SimulatedBus sim;
  if (options.log) sim.Bus().SetObserver(&log);
  sim.System().SetDebugSink([](const std::string& line) {
    std::scoped_lock lock(g_output);
    std::fprintf(stderr, "%s\n", line.c_str());
  });
  for (int i = 0; i < options.accessories; ++i) sim.Plug();
  sim.WaitIdle();
  for (const std::string& name : sim.DeviceNames()) PrintLine(name);
  if (options.requests.empty()) return 0;
  HANDLE device = CreateFileA(kKelvoDeviceName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "kelvoctl: cannot open %s (error %u)\n", kKelvoDeviceName, GetLastError());
    return 1;
  }
  for (Request request : options.requests) {
    IO_STATUS_BLOCK result{};
    const NTSTATUS status = NtDeviceIoControlFile(
        device, nullptr, nullptr, nullptr, &result, request.code, request.input.data(),
        static_cast<ULONG>(request.input.size()), request.output.data(), static_cast<ULONG>(request.output.size()));
    char head[48];
    std::snprintf(head, sizeof head, "%08x %lu", static_cast<unsigned>(status),
                  static_cast<unsigned long>(result.Information));
    std::string line = head;
    if (!request.output.empty()) line += " " + Hex(request.output.data(), request.output.size());
    PrintLine(line);
  }
  CloseHandle(device);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  const std::optional<Options> options = ParseOptions(args, error);
  if (!options) {
    std::fprintf(stderr, "kelvoctl: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  if (options->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  return Run(*options);
}
