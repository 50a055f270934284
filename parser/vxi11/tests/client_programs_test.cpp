// Real VISA clients find the server through the port mapper on port 111
// and drive the session: pyvisa with its pure Python backend (Debian
// python3-pyvisa-py) and lxi-tools' "lxi scpi".
#include "testing/client_programs.h"
#include "test_language.h"
#include "vxi11_fixture.h"

namespace vxi11_test {
namespace {

using torva::test::HasProgram;
using torva::test::RunCommand;

constexpr const char* kPyvisaScript = R"(import pyvisa
rm = pyvisa.ResourceManager('@py')
def session():
    return rm.open_resource('TCPIP::127.0.0.1::INSTR', read_termination='\n', write_termination='\n', timeout=20000)
inst = session()
print(inst.query('*IDN?').strip())
inst.write('TEST:RLIS ' + ','.join(str(i * 0.5) for i in range(1601)) + ';:FORM REAL64')
values = inst.query_binary_values('TEST:RLIS?', datatype='d', is_big_endian=True)
print(len(values), values[1], values[-1])
inst.write('*SRE 16;*IDN?')
stb = 0
while not stb & 16:
    stb = inst.read_stb()
print(stb, inst.read_stb())
inst.clear()
print(inst.read_stb())
inst.assert_trigger()
print(inst.query('*OPC?').strip())
inst.lock_excl()
other = session()
try:
    other.lock_excl()
except pyvisa.errors.VisaIOError as e:
    print('lock', e.error_code == pyvisa.constants.StatusCode.error_resource_locked)
inst.unlock()
other.timeout = 200
try:
    other.read()
except pyvisa.errors.VisaIOError as e:
    print('read', e.error_code == pyvisa.constants.StatusCode.error_timeout)
print(other.query('*SRE 0;SYST:ERR?').strip())
try:
    rm.open_resource('TCPIP::127.0.0.1::inst9::INSTR')
except Exception as e:
    print(e)
other.close()
inst.close()
rm.close()
)";

TEST_F(Vxi11Test, PyvisaFindsTheInstrumentAndDrivesIt) {
  if (const std::string missing = torva::test::PyvisaMissing(); !missing.empty()) GTEST_SKIP() << missing;
  std::atomic<int> triggers{0};
  port_test::SetHandler(kpx_test::kTrgEntry, [&](Scpi_Parser*, const Se_CallRecord&, Kpx_Value* const*) {
    ++triggers;
    return Kpx_Happening{0};
  });
  const int clears = port_test::DeviceClears();
  const auto [out, status] = torva::test::RunPython(kPyvisaScript, "");
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out,
            "TORVA,SSA-TEST,0,1.00\n"
            "1601 0.5 800.0\n"
            "80 16\n"
            "0\n"
            "+1\n"
            "lock True\n"
            "read True\n"
            "+0,\"No error\"\n"
            "error creating link: 3\n");
  EXPECT_EQ(triggers, 1);
  EXPECT_EQ(port_test::DeviceClears(), clears + 1);
}

TEST_F(Vxi11Test, LxiScpiQueriesAndReadsABlock) {
  if (!HasProgram("lxi")) GTEST_SKIP() << "lxi is missing (Debian package lxi-tools)";
  const std::string lxi = "lxi scpi -a 127.0.0.1 -t 20 ";
  auto [idn, status] = RunCommand(lxi + "'*IDN?'");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(idn, "TORVA,SSA-TEST,0,1.00\n");
  EXPECT_EQ(RunCommand(lxi + "'TEST:RLIS 1,-2;:FORM REAL64'").second, 0);
  const auto [hex, blockStatus] = RunCommand(lxi + "-x 'TEST:RLIS?'");
  EXPECT_EQ(blockStatus, 0);
  std::string bytes;
  for (size_t at = hex.find("0x"); at != std::string::npos; at = hex.find("0x", at + 4))
    bytes += static_cast<char>(std::stoi(hex.substr(at + 2, 2), nullptr, 16));
  EXPECT_EQ(bytes, std::string("#70000016\x3f\xf0\0\0\0\0\0\0\xc0\0\0\0\0\0\0\0\n", 26)) << hex;
}

}  // namespace
}  // namespace vxi11_test
