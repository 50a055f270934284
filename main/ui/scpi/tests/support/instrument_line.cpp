// Instrument::Line apart from the rest of the harness: the SCPI error
// header and the port manager's header cannot share a translation unit.
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiMgr.h"
#include "instrument.h"

namespace common_test {

std::string Instrument::Line(const std::string& line) {
  std::string out;
  Run([&] {
    try {
      out = ExecuteScpiLine(line);
    } catch (const ScpiException& e) {
      out = "error " + std::to_string(e.code);
    }
  });
  return out;
}

}  // namespace common_test
