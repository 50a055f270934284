// The same cases through a real VISA client: pyvisa with its pure Python
// backend (Debian python3-pyvisa-py) against the raw socket server.
#include "fixture.h"
#include "testing/client_programs.h"
#include "tree_fixtures.h"
#include "ui/scpi/StatusPost.h"

namespace common_test {
namespace {

// Two sessions: the status registers of one, a user bit set by the other,
// the error queue, and an array as REAL32, swapped REAL64 and text.
constexpr const char* kScript = R"(other = session()
ask('*ESE 44;*ESE?', '*SRE 255;*SRE?')
inst.write('*SRE 0')
ask('*ESR?', '*OPC;*ESR?', '*ESR?')
inst.write('FOO')
ask('*STB?', '*STB?', 'SYST:ERR?', 'SYST:ERR?')
other.write('STAT:OPER:BIT12:SET 3')
other.query('*OPC?')
ask('STAT:OPER:BIT12:COND?')
inst.write('CALC:FP:DATA:TDAT 1.5,-2.25,1e-3')
inst.write('FORM:DATA REAL32')
inst.query('*OPC?')
print(','.join(repr(v) for v in other.query_binary_values('CALC:FP:DATA:TDAT?', datatype='f', is_big_endian=True)))
inst.write('FORM:DATA REAL64;BORD SWAP')
inst.query('*OPC?')
print(','.join(repr(v) for v in other.query_binary_values('CALC:FP:DATA:TDAT?', datatype='d', is_big_endian=False)))
inst.write('FORM:DATA ASC;BORD NORM')
inst.query('*OPC?')
print(other.query_ascii_values('CALC:FP:DATA:TDAT?'))
)";

class VisaClientTest : public InstrumentTest {};

TEST_F(VisaClientTest, PyvisaSeesTheCommonCommandsStatusAndFormats) {
  if (const std::string missing = torva::test::PyvisaMissing(); !missing.empty()) GTEST_SKIP() << missing;
  const auto [out, status] = torva::test::RunPyvisa(kScript, torva::test::SocketResource(Inst().SocketPort()));
  EXPECT_EQ(status, 0) << out;
  std::string expected =
      "+44\n"
      "+191\n"
      "+128\n"
      "+1\n"
      "+0\n"
      "+36\n"
      "+36\n"
      "-113,\"Undefined header\"\n"
      "+0,\"No error\"\n"
      "+8\n";
  expected +=
        "1.5,-2.25,0.0010000000474974513\n"
        "1.5,-2.25,0.001\n"
        "[1.5, -2.25, 0.001]\n";
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace common_test
