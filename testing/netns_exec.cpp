// netns_exec PROGRAM [ARGUMENTS...]: runs the program in a user and network
// namespace of its own, with the loopback interface up, where it may serve
// privileged ports (the port mapper's 111) without privileges and without
// meeting any other program's servers. Where namespaces are not available
// it runs the program as it is. Either way the program learns which through
// TORVA_TEST_NETNS ("1" in its own namespace, "0" not).
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool WriteFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

bool LoopbackUp() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
  ok = ok && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  close(fd);
  return ok;
}

// This process becomes root of a new user namespace (mapped to its own
// user) with a network namespace of its own.
bool OwnNamespace() {
  const std::string uid = std::to_string(getuid());
  const std::string gid = std::to_string(getgid());
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
  WriteFile("/proc/self/setgroups", "deny");
  return WriteFile("/proc/self/uid_map", "0 " + uid + " 1") && WriteFile("/proc/self/gid_map", "0 " + gid + " 1") &&
         LoopbackUp();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: netns_exec PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  setenv("TORVA_TEST_NETNS", OwnNamespace() ? "1" : "0", 1);
  execv(argv[1], argv + 1);
  std::perror(argv[1]);
  return 127;
}
