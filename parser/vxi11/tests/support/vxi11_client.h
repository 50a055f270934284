#pragma once
// A VXI-11 client on libtirpc for tests and benchmarks: the core channel's
// calls as a VISA library makes them, on a CLIENT of its own (one thread
// at a time), and the abort channel. Written from the protocol's RPC
// definitions; every call's RPC status is kept for the tests that look at
// the RPC layer.
//
//   vxi11_test::Client c("127.0.0.1", port);
//   auto link = c.CreateLink("inst0");
//   c.Write(link.lid, "*IDN?\n");
//   auto answer = c.Read(link.lid, 1000);   // data, reason
#include <rpc/rpc.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vxi11_test {

inline constexpr uint32_t kCore = 0x0607AF;
inline constexpr uint32_t kAbortChannel = 0x0607B0;
inline constexpr int32_t kWaitLock = 0x01;
inline constexpr int32_t kEnd = 0x08;
inline constexpr int32_t kTermCharSet = 0x80;

class Client {
 public:
  // A client of program/version on the TCP port (no port mapper asked).
  Client(const std::string& host, uint16_t port, uint32_t program = kCore, uint32_t version = 1);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Connected() const { return client_ != nullptr; }
  clnt_stat LastStatus() const { return last_; }

  struct Link {
    int32_t error = -1;
    int32_t lid = 0;
    uint32_t abortPort = 0;
    uint32_t maxRecvSize = 0;
  };
  Link CreateLink(const std::string& device, bool lockDevice = false, uint32_t lockTimeout = 0);
  struct WriteResult {
    int32_t error = -1;
    uint32_t size = 0;
  };
  WriteResult Write(int32_t lid, std::string_view data, int32_t flags = kEnd, uint32_t ioTimeout = 10000,
                    uint32_t lockTimeout = 0);
  struct ReadResult {
    int32_t error = -1;
    int32_t reason = 0;
    std::string data;
  };
  ReadResult Read(int32_t lid, uint32_t requestSize, uint32_t ioTimeout = 10000, int32_t flags = 0,
                  uint8_t termChar = 0, uint32_t lockTimeout = 0);
  struct StbResult {
    int32_t error = -1;
    uint8_t stb = 0;
  };
  StbResult ReadStb(int32_t lid, int32_t flags = 0, uint32_t lockTimeout = 0);
  // device_trigger (14), device_clear (15), device_remote (16), device_local (17).
  int32_t Generic(uint32_t procedure, int32_t lid, int32_t flags = 0, uint32_t lockTimeout = 0);
  int32_t Lock(int32_t lid, int32_t flags = 0, uint32_t lockTimeout = 0);
  int32_t Unlock(int32_t lid);
  int32_t EnableSrq(int32_t lid, bool enable, std::string_view handle);
  int32_t Docmd(int32_t lid, int32_t command);
  int32_t DestroyLink(int32_t lid);
  int32_t CreateIntrChan(uint32_t hostAddress, uint16_t hostPort, uint32_t program, uint32_t version,
                         uint32_t family = 0);
  int32_t DestroyIntrChan();
  // device_abort on the abort channel (this client's program must be it).
  int32_t Abort(int32_t lid);

  // Writes with END and reads until END: the response, or "<error n>".
  std::string Query(int32_t lid, std::string_view text);

  // A call of any procedure with the given bytes as its arguments and the
  // reply's results ignored: the RPC status.
  clnt_stat Raw(uint32_t procedure, std::string_view args);

 private:
  using XdrFunction = bool_t (*)(XDR*, void*);
  clnt_stat Call(uint32_t procedure, XdrFunction encode, void* in, XdrFunction decode, void* out, uint32_t ms);

  CLIENT* client_ = nullptr;
  clnt_stat last_ = RPC_SUCCESS;
};

}  // namespace vxi11_test
