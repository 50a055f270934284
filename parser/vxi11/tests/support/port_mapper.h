#pragma once
// Where VXI-11 client tests find port 111 served.
#include <string>

namespace vxi11_test {

// Why clients that ask port 111 cannot be served here; empty when they
// can: the test runs in a network namespace of its own (where the port's
// own port mapper serves it), or rpcbind runs (started when it is
// installed and may be).
std::string PortMapperProblem();

}  // namespace vxi11_test
