// kelvoctl as users run it: the real program, its output read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/client_programs.h"

namespace {

using torva::test::RunCommand;

// Without TORVA_BIN_DIR the result is "./kelvoctl". The "./" matters, since a shell does not
// search the current directory for a bare name.
std::string Kelvoctl() {
  const char* dir = std::getenv("TORVA_BIN_DIR");
  return std::string(dir ? dir : ".") + "/kelvoctl";
}

// Standard output only, line by line, and the exit status.
std::pair<std::vector<std::string>, int> RunKelvoctl(const std::string& arguments) {
  // The error stream is dropped because the drivers' debug output goes there and would mix with
  // the lines under test.
  const auto [text, status] = RunCommand("{ " + Kelvoctl() + " " + arguments + " 2>/dev/null; }");
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return {lines, status};
}

// Each value must be 0 to 255: the buffer holds two digits and the terminator, so a third digit
// would be cut off.
std::string Hex(const std::vector<unsigned>& bytes) {
  std::string text;
  char pair[3];
  for (unsigned b : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    text += pair;
  }
  return text;
}

// The marker must equal a whole line, and the first match counts. Without a match the result is
// empty, which fails a comparison with expected lines.
std::vector<std::string> After(const std::vector<std::string>& lines, const std::string& marker) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == marker) return std::vector<std::string>(lines.begin() + static_cast<long>(i) + 1, lines.end());
  return {};
}

TEST(Kelvoctl, PrintsTheDeviceOfEachAccessory) {
  auto [lines, status] = RunKelvoctl("--accessories 3");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"\\\\.\\Kelvo-0", "\\\\.\\Kelvo-1", "\\\\.\\Kelvo-2"}));
  // With no accessory there is no name to print, and with no request kelvoctl ends with 0 before
  // it tries to open a device.
  std::tie(lines, status) = RunKelvoctl("--accessories 0");
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(lines.empty());
}

TEST(Kelvoctl, LogShowsTheFirmwareDownloadThenTheDownconvertersStart) {
  const auto [lines, status] = RunKelvoctl("--log");
  ASSERT_EQ(status, 0);
  ASSERT_GT(lines.size(), 5u);
  // The optional last group is the OUT data, cut by kelvoctl to 16 bytes and so to 32 digits.
  const std::regex form("setup [0-9a-f]{2} [0-9a-f]{2} [0-9a-f]{4} [0-9a-f]{4} [0-9a-f]{4}( [0-9a-f]{2,32})?");
  size_t loaderWrites = 0;
  // The last line is left out of the loop: it is the device's name, printed after the bus has
  // settled, and does not have the form of a packet.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], form)) << lines[i];
    if (lines[i].rfind("setup 40 a3 ", 0) == 0) ++loaderWrites;
  }
  EXPECT_EQ(loaderWrites, 1239u);
  EXPECT_EQ(lines.front(), "setup 40 a0 7f92 0000 0001 01");
  // The four packets of the driver's start and then the name. The lengths are in hex: 0012 is 18,
  // and 0071 is 113, the 97 bytes of the configuration plus 16.
  const std::vector<std::string> start(lines.end() - 5, lines.end());
  EXPECT_EQ(start, (std::vector<std::string>{"setup 80 06 0100 0000 0012", "setup 80 06 0200 0000 0009",
                                              "setup 80 06 0200 0000 0071", "setup 00 09 0001 0000 0000",
                                              "\\\\.\\Kelvo-0"}));
}

TEST(Kelvoctl, EachRequestPrintsItsStatusInformationAndWholeOutputBuffer) {
  // Five requests of three arguments each. The last one passes two ff bytes and has only the first
  // overwritten: the count is 1, yet "00ff" is printed, because kelvoctl shows the whole buffer
  // whatever the count says.
  const auto [lines, status] = RunKelvoctl("222074 - 6  222018 - 0  2220ff - 0  222051 02000000 =00  22204e 00000000 =ffff");
  ASSERT_EQ(status, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"\\\\.\\Kelvo-0", "00000000 6 020000000000", "00000000 0",
                                              "c000000d 0", "00000000 1 00", "00000000 1 00ff"}));
}

TEST(Kelvoctl, DownloadsGoOutInTheirBlocks) {
  std::vector<unsigned> block(1300);
  // The mask keeps each value within one byte, as Hex needs: 03, 08, 0d and so on.
  for (size_t i = 0; i < block.size(); ++i) block[i] = (i * 5 + 3) & 0xFF;
  const auto [lines, status] = RunKelvoctl("--log 22201c " + Hex(block) + " 0 22206d 0010 130");
  ASSERT_EQ(status, 0);
  const std::vector<unsigned> first16(block.begin(), block.begin() + 16);
  // The second packet carries the data from offset 512 (hex 0200), and the log shows its first 16
  // bytes.
  const std::vector<unsigned> second16(block.begin() + 512, block.begin() + 528);
  // Comparing from the device's name on skips the packets of the firmware download and the start.
  // In the second request IN is the address, low byte first, so 0010 means 1000, and the 130 zero
  // bytes of the output buffer are the data sent, in blocks of 64, 64 and 2. The last packet has
  // just two bytes to log, hence "0000".
  EXPECT_EQ(After(lines, "\\\\.\\Kelvo-0"),
            (std::vector<std::string>{
                "setup 40 a0 0000 0000 0200 " + Hex(first16),
                "setup 40 a0 0200 0000 0200 " + Hex(second16),
                "00000000 0",
                "setup 40 a0 1000 0000 0040 " + std::string(32, '0'),
                "setup 40 a0 1040 0000 0040 " + std::string(32, '0'),
                "setup 40 a0 1080 0000 0002 0000",
                "00000000 0 " + std::string(260, '0'),
            }));
}

TEST(Kelvoctl, AnIsochronousReadFillsDataAndRecords) {
  const std::string request = "04000000c0000000200000000800000002000000";  // pipe 4, 192 x 32, 8 per URB, 2 URBs
  // The buffer holds 192 * 32 = 6,144 bytes of data and then 32 records of 12 bytes, 384 in all,
  // which makes 6,528.
  const auto [lines, status] = RunKelvoctl("222040 0001 0 222066 " + request + " 6528");
  ASSERT_EQ(status, 0);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "00000000 0");
  ASSERT_EQ(lines[2].size(), std::string("00000000 0 ").size() + 2 * 6528);
  // 11 is the length of "00000000 0 ", the status and the byte count with their blanks.
  const std::string buffer = lines[2].substr(11);
  // Two digits make a byte, so these 48 digits are the first two records. The second has offset
  // c0, which is 192, one packet after the first.
  EXPECT_EQ(buffer.substr(2 * 6144, 48), "00000000c000000000000000c0000000c000000000000000")
      << "records from offset 6,144: offset in the URB, length, status";
}

TEST(Kelvoctl, ABadCommandLineIsRefusedWithUsage) {
  // Options are read only up to the first argument without a leading dash, so "-" and "-1" after a
  // code are taken as IN and OUT. "0" and "=0" fail because hex bytes need an even number of
  // digits.
  for (const char* arguments : {"--accessories", "--accessories x", "--bogus", "222074 -", "zz - 0", "222074 0 0",
                                "222074 - =0", "222074 - -1", "222074 xy 0"}) {
    // Nothing is redirected here, and the usage goes to the error stream, so the check relies on
    // RunCommand returning that stream too.
    const auto [text, status] = RunCommand(Kelvoctl() + " " + arguments);
    EXPECT_EQ(status, 2) << arguments;
    EXPECT_NE(text.find("Usage: kelvoctl"), std::string::npos) << arguments;
  }
}

// "--help" prints the usage and what each argument means on the standard
// output and ends with 0, plugging nothing; an option kelvoctl does not
// know, or a request it cannot read, ends with 2: what is wrong first, then
// the usage, all on the error stream.
TEST(Kelvoctl, HelpExplainsTheArgumentsAndAWrongOneIsNamed) {
  struct Case {
    const char* arguments;
    int status;
    const char* said;  // the first line
  };
  // Options are judged before requests, so "-x" is named although a valid request follows it.
  const Case cases[] = {
      {"--help", 0, "Usage: kelvoctl [--log] [--accessories N] [CODE IN OUT]..."},
      {"--log --help", 0, "Usage: kelvoctl [--log] [--accessories N] [CODE IN OUT]..."},
      {"--bogus", 2, "kelvoctl: unknown option --bogus"},
      {"-x 222018 - 0", 2, "kelvoctl: unknown option -x"},
      {"--accessories x", 2, "kelvoctl: --accessories needs a count 0..64"},
      {"--accessories", 2, "kelvoctl: --accessories needs a count 0..64"},
      {"222074 -", 2, "kelvoctl: a request is three arguments: CODE IN OUT"},
      {"zz - 0", 2, "kelvoctl: zz: CODE is a control code in hex"},
      {"222074 xy 0", 2, "kelvoctl: xy: IN is hex bytes, or - for none"},
      {"222074 - -1", 2, "kelvoctl: -1: OUT is a length or =hex bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // Each stream alone: the shell's braces keep the run's own redirection.
    const auto [out, status] = RunCommand("{ " + Kelvoctl() + " " + c.arguments + " 2>/dev/null; }");
    // The order of the redirections matters: the error stream is first joined to the captured
    // output, and only then is standard output discarded. The other way round, both would be lost.
    const auto [err, errStatus] = RunCommand("{ " + Kelvoctl() + " " + c.arguments + " 2>&1 >/dev/null; }");
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(errStatus, c.status);
    const std::string& text = c.status == 0 ? out : err;
    EXPECT_EQ(c.status == 0 ? err : out, "") << "nothing plugged, nothing on the other stream";
    // The added line break makes the expected text the whole first line and not just its
    // beginning.
    EXPECT_TRUE(text.starts_with(std::string(c.said) + "\n")) << text;
    EXPECT_NE(text.find("Usage: kelvoctl"), std::string::npos) << text;
    for (const char* part : {"--log", "--accessories N", "CODE", "IN", "OUT", "\\\\.\\Kelvo-0", "Exit status"})
      EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

TEST(Kelvoctl, WithoutADeviceTheRequestsCannotRun) {
  // Unlike "--accessories 0" alone, which ends with 0, a request makes kelvoctl open the device,
  // and that fails.
  const auto [text, status] = RunCommand(Kelvoctl() + " --accessories 0 222018 - 0");
  EXPECT_EQ(status, 1);
  EXPECT_NE(text.find("cannot open \\\\.\\Kelvo-0"), std::string::npos) << text;
}

}  // namespace
