#pragma once
// What a recording controller was asked, one line a call: the operation
// and its arguments, blank-separated ("SetPllBandwidth 5 100").
//
// Thread: whichever thread calls the controller; the tests read the log
// after the calls have ended.
#include <sstream>
#include <string>
#include <vector>

namespace apptest {

using Calls = std::vector<std::string>;

template <class... A>
void Note(Calls& log, const char* operation, const A&... args) {
  std::ostringstream line;
  line << operation;
  ((line << ' ' << args), ...);
  log.push_back(line.str());
}

}  // namespace apptest
