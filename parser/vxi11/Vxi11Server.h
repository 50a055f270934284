#pragma once
// The VXI-11 network instrument server inside the program: the core
// channel (program 0x0607AF) on a TCP port, the abort channel (0x0607B0) on
// a port of its own, and the interrupt channel to each client that asks
// for service requests (device_intr_srq, program 0x0607B1 or the one the
// client names). It serves one instrument: every link, to "inst0" or to
// "gpib0,<address>", shares the one message exchange and so the one
// session behind it (error queue, status byte).
//
// Links and locks: a link belongs to its core connection and ends with it.
// An operation on a device that another link has locked waits for the lock
// up to its lock_timeout when it asks to (waitlock flag), else answers 11.
// Every wait (the lock, room for a write, a read's response) ends at its
// timeout, on device_abort of the link (error 23) and when the server
// stops.
//
// Service requests: when the instrument raises one, every link that
// enabled them gets device_intr_srq with its handle, sent without waiting
// for an answer. The interrupt channel goes only to the address the client
// itself connects from.
//
// Thread: Open, StopListening and SetAddress on the owner's thread (the UI
// thread in the program); Close on a thread the server's threads do not
// wait for (the session's worker): a device clear runs the instrument's
// clear on the connection's thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "msgdev/endpoint.h"
#include "rpc_service.h"
#include "vxi11_proto.h"

namespace vxi11 {

struct ServerSetup {
  uint16_t corePort = 0;  // 0: one the system chooses
  int address = 17;       // the number in "gpib0,<address>"
  std::string firstDevice = "inst0";
  int firstLinks = 30;  // links each device name takes at most
  std::string secondDevice = "gpib0";
  int secondLinks = 9;
  uint32_t maxRecvSize = 1u << 20;  // the most a device_write carries, and a read answers
};

class Server final : public msgdev::Endpoint {
 public:
  // The server listening on its two ports; null with the reason in *error.
  static std::unique_ptr<Server> Open(const ServerSetup& setup, std::string* error);
  ~Server() override;

  uint16_t CorePort() const { return core_.Port(); }
  uint16_t AbortPort() const { return abort_.Port(); }
  // Closes both ports (free on return) and lets every client go; the
  // operations in progress end. Never waits for a connection's thread.
  void StopListening();
  void Close() override;
  void SetAddress(int address) override { address_ = address; }
  int Address() const override { return address_; }

  explicit Server(const ServerSetup& setup);

 private:
  struct Link;
  struct Interrupt {
    int fd = -1;
    uint32_t program = 0;
    uint32_t version = 0;
  };
  class CoreProgram : public Program {
   public:
    explicit CoreProgram(Server& s) : s_(s) {}
    AcceptStat Dispatch(const Peer& peer, uint32_t procedure, std::string_view args, XdrWriter& results) override;
    void ConnectionEnded(uint64_t connection) override { s_.DropConnection(connection); }
    bool HoldsState(uint64_t connection) override { return s_.HoldsLink(connection); }
    AcceptStat DispatchCut(const Peer& peer, uint32_t procedure, std::string_view args, XdrWriter& results) override;

   private:
    Server& s_;
  };
  class AbortProgram : public Program {
   public:
    explicit AbortProgram(Server& s) : s_(s) {}
    AcceptStat Dispatch(const Peer& peer, uint32_t procedure, std::string_view args, XdrWriter& results) override;

   private:
    Server& s_;
  };

  bool Start(std::string* error);
  AcceptStat CoreCall(const Peer& peer, uint32_t procedure, std::string_view args, XdrWriter& results);
  void CreateLink(const Peer& peer, const CreateLinkParms& p, XdrWriter& results);
  int32_t Write(Link& link, const WriteParms& p, uint32_t* size);
  int32_t Read(Link& link, const ReadParms& p, int32_t* reason, std::string* data);
  int32_t Generic(uint32_t procedure, Link& link, const GenericParms& p, uint8_t* stb);
  int32_t Lock(Link& link, const LockParms& p);
  int32_t Unlock(Link& link);
  int32_t DestroyLink(Link& link);
  int32_t CreateInterrupt(const Peer& peer, const RemoteFunc& f);
  int32_t DestroyInterrupt(const Peer& peer);
  int32_t Abort(int32_t lid);

  // Whether the device name is one of the server's: 1 the first, 2 the
  // second (at the present address), 0 neither.
  int DeviceOf(std::string_view name) const;
  std::shared_ptr<Link> FindLink(int32_t lid, uint64_t connection);
  // 0 when the link may use the device now (no other link holds the lock),
  // else 11, or 23 when the wait was aborted.
  int32_t Access(Link& link, int32_t flags, uint32_t lockTimeout);
  void DropConnection(uint64_t connection);
  // The connection holds a link or the interrupt channel.
  bool HoldsLink(uint64_t connection);
  void ServiceRequests();

  const ServerSetup setup_;
  std::atomic<int> address_;
  CoreProgram coreProgram_{*this};
  AbortProgram abortProgram_{*this};
  TcpService core_;
  TcpService abort_;

  std::mutex mutex_;  // links, the lock, interrupt channels, service requests
  std::condition_variable lockChanged_;
  std::map<int32_t, std::shared_ptr<Link>> links_;
  int32_t nextLid_ = 1;
  int32_t lockOwner_ = 0;  // 0: unlocked
  std::map<uint64_t, Interrupt> interrupts_;
  uint32_t nextXid_ = 1;
  bool stopping_ = false;
  bool srqPending_ = false;
  std::condition_variable srqWake_;
  std::thread srqThread_;
  bool closed_ = false;
};

}  // namespace vxi11
