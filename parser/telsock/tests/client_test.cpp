// Real VISA clients against the raw socket server: pyvisa with its pure
// Python backend (Debian python3-pyvisa-py) and lxi-tools' "lxi scpi".
#include <gtest/gtest.h>

#include <string>

#include "lan_fixture.h"
#include "testing/client_programs.h"

namespace lan_test {
namespace {

using torva::test::HasProgram;
using torva::test::RunCommand;

// Writes, queries, sends a REAL64 block and reads it back.
constexpr const char* kPyvisaScript = R"(import sys
import pyvisa
rm = pyvisa.ResourceManager('@py')
inst = rm.open_resource('TCPIP::127.0.0.1::%s::SOCKET' % sys.argv[1],
                        read_termination='\n', write_termination='\n', timeout=20000)
inst.write('TEST:REAL 4.5')
print(inst.query('TEST:REAL?').strip())
print(inst.query('*IDN?').strip())
inst.write('FORM REAL64')
inst.write_binary_values('TEST:RLIS ', [1.5, -2.25, 0.001, 10.0], datatype='d', is_big_endian=True)
values = inst.query_binary_values('TEST:RLIS?', datatype='d', is_big_endian=True)
print(','.join(repr(v) for v in values))
print(inst.query('SYST:ERR?').strip())
inst.close()
rm.close()
)";

class VisaClientTest : public LanTest {};

TEST_F(VisaClientTest, PyvisaWritesQueriesAndReadsABlock) {
  if (const std::string missing = torva::test::PyvisaMissing(); !missing.empty()) GTEST_SKIP() << missing;
  const auto [out, status] = torva::test::RunPython(kPyvisaScript, std::to_string(socketPort_));
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out,
            "+4.50000000000E+000\n"
            "TORVA,SSA-TEST,0,1.00\n"
            "1.5,-2.25,0.001,10.0\n"
            "+0,\"No error\"\n");
}

TEST_F(VisaClientTest, LxiScpiWritesQueriesAndReadsABlock) {
  if (!HasProgram("lxi")) GTEST_SKIP() << "lxi is missing (Debian package lxi-tools)";
  const std::string lxi = "lxi scpi -r -a 127.0.0.1 -t 20 -p " + std::to_string(socketPort_) + " ";
  auto [idn, status] = RunCommand(lxi + "'*IDN?'");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(idn, "TORVA,SSA-TEST,0,1.00\n");
  // Each call is a connection of its own, and nothing orders one
  // connection's messages before the next one's: each setting ends with
  // *OPC?, so that it has run before lxi returns.
  EXPECT_EQ(RunCommand(lxi + "'TEST:RLIS 1,-2;*OPC?'"), std::make_pair(std::string("+1\n"), 0));
  EXPECT_EQ(RunCommand(lxi + "'FORM REAL64;*OPC?'"), std::make_pair(std::string("+1\n"), 0));
  const auto [hex, blockStatus] = RunCommand(lxi + "-x 'TEST:RLIS?'");
  EXPECT_EQ(blockStatus, 0);
  // lxi prints every byte as "0x.."; "#70000016", then 1.0 and -2.0 most
  // significant byte first, then the line feed.
  std::string bytes;
  for (size_t at = hex.find("0x"); at != std::string::npos; at = hex.find("0x", at + 4))
    bytes += static_cast<char>(std::stoi(hex.substr(at + 2, 2), nullptr, 16));
  EXPECT_EQ(bytes, std::string("#70000016\x3f\xf0\0\0\0\0\0\0\xc0\0\0\0\0\0\0\0\n", 26)) << hex;
}

}  // namespace
}  // namespace lan_test
