/*
 * Tells the tests whether something accepts TCP connections on loopback port 111, starting rpcbind
 * when nothing does. An empty result means the tests may go on.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "port_mapper.h"

namespace vxi11_test {
namespace {

bool PortMapperAnswers() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(111);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return up;
}

}  // namespace

std::string PortMapperProblem() {
  const char* own = std::getenv("TORVA_TEST_NETNS");
  // Only the exact value "1" skips the probe and the start of rpcbind.
  if (own && std::string(own) == "1") return {};
  if (PortMapperAnswers()) return {};
  // The host's rpcbind, started when it is installed and we may.
  [[maybe_unused]] const int started =
      std::system("(rpcbind -w || /sbin/rpcbind -w || /usr/sbin/rpcbind -w) >/dev/null 2>&1");
  // Up to 100 pauses of 50 ms, about five seconds. The probe below covers the last pause, which
  // the loop leaves unchecked.
  for (int i = 0; i < 100 && !PortMapperAnswers(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (PortMapperAnswers()) return {};
  return "VXI-11 clients need port 111: this machine gives no network namespace (unshare) and no rpcbind runs";
}

}  // namespace vxi11_test
