// Service requests over the interrupt channel: the test is the client's
// interrupt server and reads the device_intr_srq calls the server makes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "vxi11_fixture.h"

namespace vxi11_test {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kInterruptProgram = 0x0607B1;

// A TCP listener on the loopback interface that takes the server's
// interrupt connection and reads the calls on it.
class InterruptServer {
 public:
  InterruptServer() {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(kLoopback);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_, 1);
    socklen_t length = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
  }
  ~InterruptServer() {
    for (int fd : {listen_, connection_})
      if (fd >= 0) close(fd);
  }
  uint16_t Port() const { return port_; }

  // The next call's procedure, program and opaque argument; nullopt when
  // none comes within 10 s.
  struct Call {
    uint32_t program, version, procedure;
    std::string handle;
  };
  std::optional<Call> Next() {
    if (connection_ < 0) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 10000) != 1) return std::nullopt;
      connection_ = accept(listen_, nullptr, nullptr);
    }
    std::string record;
    for (bool last = false; !last;) {
      std::string mark = Bytes(4);
      if (mark.size() < 4) return std::nullopt;
      const uint32_t word = Word(mark, 0);
      last = word & 0x80000000u;
      record += Bytes(word & 0x7FFFFFFFu);
    }
    // xid, CALL, RPC version 2, program, version, procedure, two empty
    // AUTH_NONE blocks, then the handle as opaque data.
    if (record.size() < 44 || Word(record, 4) != 0 || Word(record, 8) != 2) return std::nullopt;
    const uint32_t length = Word(record, 40);
    return Call{Word(record, 12), Word(record, 16), Word(record, 20), record.substr(44, length)};
  }

 private:
  static uint32_t Word(const std::string& s, size_t at) {
    uint32_t w = 0;
    for (size_t i = 0; i < 4; ++i) w = (w << 8) | static_cast<uint8_t>(s[at + i]);
    return w;
  }
  std::string Bytes(size_t n) {
    std::string out;
    while (out.size() < n) {
      pollfd p{connection_, POLLIN, 0};
      if (poll(&p, 1, 10000) != 1) break;
      char chunk[4096];
      const ssize_t got = recv(connection_, chunk, std::min(sizeof chunk, n - out.size()), 0);
      if (got <= 0) break;
      out.append(chunk, static_cast<size_t>(got));
    }
    return out;
  }

  int listen_ = -1;
  int connection_ = -1;
  uint16_t port_ = 0;
};

TEST_F(Vxi11Test, AServiceRequestCallsDeviceIntrSrqWithTheLinksHandle) {
  InterruptServer interrupts;
  ASSERT_EQ(client_->CreateIntrChan(kLoopback, interrupts.Port(), kInterruptProgram, 1), 0);
  EXPECT_EQ(client_->CreateIntrChan(kLoopback, interrupts.Port(), kInterruptProgram, 1), 29);
  ASSERT_EQ(client_->EnableSrq(link_.lid, true, "torva-srq"), 0);
  client_->Write(link_.lid, "*SRE 16;*IDN?\n");
  const auto call = interrupts.Next();
  ASSERT_TRUE(call);
  EXPECT_EQ(call->program, kInterruptProgram);
  EXPECT_EQ(call->version, 1u);
  EXPECT_EQ(call->procedure, 30u);
  EXPECT_EQ(call->handle, "torva-srq");
  EXPECT_EQ(client_->ReadStb(link_.lid).stb, 0x50);
  EXPECT_EQ(client_->Read(link_.lid, 100).data, "TORVA,SSA-TEST,0,1.00\n");
  // Disabled again: the next request reaches nobody, and the channel goes.
  EXPECT_EQ(client_->EnableSrq(link_.lid, false, ""), 0);
  EXPECT_EQ(client_->DestroyIntrChan(), 0);
  EXPECT_EQ(client_->DestroyIntrChan(), 6);
  EXPECT_EQ(client_->Query(link_.lid, "*SRE 0;*OPC?\n"), "+1\n");
}

// The interrupt channel goes back to the client's own address only.
TEST_F(Vxi11Test, TheInterruptChannelGoesOnlyToTheClient) {
  InterruptServer interrupts;
  EXPECT_EQ(client_->CreateIntrChan(0x0A000001, interrupts.Port(), kInterruptProgram, 1), 5);
  EXPECT_EQ(client_->CreateIntrChan(kLoopback, interrupts.Port(), kInterruptProgram, 1, 1), 8);  // UDP
  EXPECT_EQ(client_->DestroyIntrChan(), 6);
}

}  // namespace
}  // namespace vxi11_test
