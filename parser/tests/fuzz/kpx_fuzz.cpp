// Fuzz target over the lexer and parser: arbitrary input through the string
// driver into the test language. Bytes 0xF8 to 0xFF stand for the stream
// codes 256 to 263 (END, newline-with-END, GET, DCAS, the two stream
// conditions, end of file, one past them), so that inputs reach every
// path of the message loop. Whatever the input, the parser must come back
// and then answer a plain query as usual.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kpx_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpx_test::KpxSession session;
  session.Handlers().record = size % 2 == 0;
  std::u16string cells;
  cells.reserve(size);
  for (size_t i = 0; i < size; ++i)
    cells.push_back(data[i] < 0xF8 ? data[i] : static_cast<char16_t>(256 + (data[i] - 0xF8)));
  session.Run(cells);
  if (session.runStatus != 0) __builtin_trap();

  session.Run(u"*OPC?\x0101");
  if (session.RawOutput() != u"+1\x010A") __builtin_trap();
  return 0;
}
