#include "portmap.h"

#include <arpa/inet.h>
#include <netconfig.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <rpc/rpcb_clnt.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "rpc_service.h"
#include "vxi11_proto.h"

namespace vxi11 {
namespace {

constexpr int kProbeMs = 1000;

// Whether something accepts TCP connections on the loopback port.
bool Answers(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    connected = poll(&p, 1, kProbeMs) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
  close(fd);
  return connected;
}

class NoMapping final : public PortMapping {
 public:
  explicit NoMapping(std::string why) : PortMapping(Mapper::kNone, std::move(why)) {}
};

// ---- Registration with a running rpcbind ----------------------------------------------------

class RpcbindMapping final : public PortMapping {
 public:
  RpcbindMapping() : PortMapping(Mapper::kRpcbind, {}) {}
  ~RpcbindMapping() override {
    if (netconfig* tcp = getnetconfigent("tcp")) {
      rpcb_unset(kCoreProgram, kVxi11Version, tcp);
      freenetconfigent(tcp);
    }
  }
};

// The port of the core program's registration, 0 for none.
uint16_t RegisteredPort(netconfig* tcp) {
  sockaddr_in found{};
  netbuf address{sizeof found, 0, &found};
  char host[] = "localhost";
  if (!rpcb_getaddr(kCoreProgram, kVxi11Version, tcp, &address, host)) return 0;
  return ntohs(found.sin_port);
}

std::unique_ptr<PortMapping> WithRpcbind(uint16_t corePort) {
  netconfig* tcp = getnetconfigent("tcp");
  if (!tcp) return nullptr;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  any.sin_port = htons(corePort);
  netbuf address{sizeof any, sizeof any, &any};
  bool registered = rpcb_set(kCoreProgram, kVxi11Version, tcp, &address);
  std::string note;
  if (!registered) {
    const uint16_t other = RegisteredPort(tcp);
    if (other != 0 && other != corePort && Answers(other)) {
      note = "rpcbind names the VXI-11 server on port " + std::to_string(other) + " to clients, not this one";
    } else {
      rpcb_unset(kCoreProgram, kVxi11Version, tcp);
      registered = rpcb_set(kCoreProgram, kVxi11Version, tcp, &address);
      if (!registered) note = "rpcbind refused the registration";
    }
  }
  freenetconfigent(tcp);
  if (registered) return std::make_unique<RpcbindMapping>();
  return std::make_unique<NoMapping>(note);
}

// ---- The own port mapper ----------------------------------------------------------------------

class PortMapperProgram final : public Program {
 public:
  explicit PortMapperProgram(uint16_t corePort)
      : mappings_{{kPortMapperProgram, kPortMapperVersion, kProtocolTcp, kPortMapperPort},
                  {kPortMapperProgram, kPortMapperVersion, kProtocolUdp, kPortMapperPort},
                  {kCoreProgram, kVxi11Version, kProtocolTcp, corePort}} {}

  AcceptStat Dispatch(const Peer&, uint32_t procedure, std::string_view args, XdrWriter& results) override {
    Mapping asked;
    switch (procedure) {
      case kPmapNull: return args.empty() ? kSuccess : kGarbageArgs;
      case kPmapSet:
      case kPmapUnset:
        // Only this program's mappings are served: registrations of others
        // are refused.
        if (!Decode(args, &asked)) return kGarbageArgs;
        results.Bool(false);
        return kSuccess;
      case kPmapGetPort: {
        if (!Decode(args, &asked)) return kGarbageArgs;
        uint32_t port = 0;
        for (const Mapping& m : mappings_)
          if (m.program == asked.program && m.version == asked.version && m.protocol == asked.protocol) port = m.port;
        results.U32(port);
        return kSuccess;
      }
      case kPmapDump:
        if (!args.empty()) return kGarbageArgs;
        for (const Mapping& m : mappings_) {
          results.Bool(true);
          for (uint32_t word : {m.program, m.version, m.protocol, m.port}) results.U32(word);
        }
        results.Bool(false);
        return kSuccess;
      default: return kProcUnavail;
    }
  }

 private:
  std::vector<Mapping> mappings_;
};

// A client asks one question and goes: a connection silent this long is let go.
constexpr std::chrono::seconds kMapperIdleLimit{5};

class OwnMapping final : public PortMapping {
 public:
  explicit OwnMapping(uint16_t corePort)
      : PortMapping(Mapper::kOwn, {}),
        program_(corePort),
        tcp_(program_, {kPortMapperProgram, kPortMapperVersion}, 4096, 32, kMapperIdleLimit),
        udp_(program_, {kPortMapperProgram, kPortMapperVersion}) {}
  ~OwnMapping() override {
    tcp_.StopListening();
    tcp_.Join();
    udp_.Stop();
  }
  bool Start(std::string* error) {
    if (!tcp_.Listen(INADDR_ANY, kPortMapperPort, error) || !udp_.Listen(INADDR_ANY, kPortMapperPort, error))
      return false;
    tcp_.Start();
    udp_.Start();
    return true;
  }

 private:
  PortMapperProgram program_;
  TcpService tcp_;
  UdpService udp_;
};

}  // namespace

std::unique_ptr<PortMapping> PortMapping::Register(uint16_t corePort) {
  if (Answers(kPortMapperPort))
    if (auto mapping = WithRpcbind(corePort)) return mapping;
  auto own = std::make_unique<OwnMapping>(corePort);
  std::string error;
  if (own->Start(&error)) return own;
  return std::make_unique<NoMapping>("no port mapper runs (rpcbind) and port 111 cannot be served here (" + error +
                                     ")");
}

}  // namespace vxi11
