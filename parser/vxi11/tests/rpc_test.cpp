// The RPC layer: record marking and call decoding as rows, then the
// server's answers to calls it cannot serve, and the port mapper that
// tells clients where the core channel is.
// The fixture first: the window stand-in's TRUE and FALSE before libtirpc's.
#include "vxi11_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <rpc/pmap_clnt.h>
#include <rpc/pmap_prot.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <set>

#include "rpc.h"
#include "rpc_service.h"

namespace vxi11_test {
namespace {

std::string Word(uint32_t w) {
  return {static_cast<char>(w >> 24), static_cast<char>(w >> 16), static_cast<char>(w >> 8), static_cast<char>(w)};
}
std::string Words(std::initializer_list<uint32_t> words) {
  std::string s;
  for (uint32_t w : words) s += Word(w);
  return s;
}

struct RecordRow {
  const char* name;
  std::vector<std::string> feeds;
  std::vector<std::string> records;
  int cuts;  // records handed out as their beginning only
};

TEST(RecordMarkingTest, FragmentsMakeRecords) {
  const RecordRow rows[] = {
      {"one fragment", {Word(0x80000003) + "abc"}, {"abc"}, 0},
      {"two fragments", {Word(2) + "ab" + Word(0x80000001) + "c"}, {"abc"}, 0},
      {"two records in one piece", {Word(0x80000001) + "a" + Word(0x80000002) + "bc"}, {"a", "bc"}, 0},
      {"arriving byte by byte", {"\x80", std::string(1, '\0'), std::string(1, '\0'), "\x02", "x", "y"}, {"xy"}, 0},
      {"incomplete", {Word(0x80000005) + "abc"}, {}, 0},
      {"an empty record", {Word(0x80000000)}, {""}, 0},
      {"too long", {Word(0x80000011) + std::string(9, 'a'), std::string(8, 'b') + Word(0x80000001) + "z"},
       {"aaaaaaaaabbbbbbb", "z"}, 1},
      {"too long in fragments", {Word(10) + std::string(10, 'x') + Word(0x80000007) + "abcdefg" + Word(0x80000000)},
       {"xxxxxxxxxxabcdef", ""}, 1},
      {"too long, then two fragments", {Word(0x80000011) + std::string(17, 'a'), Word(2) + "ab" + Word(0x80000001) + "c"},
       {std::string(16, 'a'), "abc"}, 1},
  };
  for (const RecordRow& row : rows) {
    SCOPED_TRACE(row.name);
    vxi11::RecordReader reader(16);
    std::vector<std::string> records;
    int cuts = 0;
    for (const std::string& feed : row.feeds) {
      reader.Feed(feed);
      std::string record;
      for (auto r = reader.Next(&record); r != vxi11::RecordReader::Result::kNeedMore; r = reader.Next(&record)) {
        if (r == vxi11::RecordReader::Result::kCut) ++cuts;
        records.push_back(record);
      }
    }
    EXPECT_EQ(records, row.records);
    EXPECT_EQ(cuts, row.cuts);
  }
}

TEST(CallDecodingTest, HeadersAreCheckedAndArgumentsFound) {
  const std::string none = Words({0, 0});
  const std::string sys = Words({1, 20}) + std::string(20, 's');
  struct Row {
    const char* name;
    std::string message;
    vxi11::CallCheck check;
    std::string args;
  };
  const Row rows[] = {
      {"AUTH_NONE", Words({7, 0, 2, 0x0607AF, 1, 11}) + none + none + "ARGS", vxi11::CallCheck::kOk, "ARGS"},
      {"AUTH_SYS", Words({7, 0, 2, 0x0607AF, 1, 11}) + sys + none + "xy", vxi11::CallCheck::kOk, "xy"},
      {"RPC version 3", Words({7, 0, 3, 0x0607AF, 1, 11}) + none + none, vxi11::CallCheck::kRpcMismatch, ""},
      {"a reply", Words({7, 1, 0, 0}), vxi11::CallCheck::kNotACall, ""},
      {"cut in the header", Words({7, 0, 2}), vxi11::CallCheck::kNotACall, ""},
      {"credentials too long", Words({7, 0, 2, 0x0607AF, 1, 11, 1, 404}) + std::string(404, 'c') + none,
       vxi11::CallCheck::kBadAuth, ""},
      {"cut in the verifier", Words({7, 0, 2, 0x0607AF, 1, 11}) + none + Words({0, 8}), vxi11::CallCheck::kBadAuth,
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    vxi11::Call call;
    EXPECT_EQ(vxi11::DecodeCall(row.message, &call), row.check);
    if (row.check != vxi11::CallCheck::kOk) continue;
    EXPECT_EQ(call.xid, 7u);
    EXPECT_EQ(call.program, 0x0607AFu);
    EXPECT_EQ(call.procedure, 11u);
    EXPECT_EQ(call.args, row.args);
  }
}

// Calls the server cannot serve get the RPC answer that says why.
TEST_F(Vxi11Test, CallsItCannotServeAreAnsweredWithTheirRpcStatus) {
  EXPECT_EQ(client_->Raw(0, ""), RPC_SUCCESS);  // the null procedure
  EXPECT_EQ(client_->Raw(99, ""), RPC_PROCUNAVAIL);
  EXPECT_EQ(client_->Raw(11, "abc"), RPC_CANTDECODEARGS);
  EXPECT_EQ(client_->Raw(10, Words({1, 0, 0, 5}) + "inst0" + std::string(3, '\0') + Word(9)),
            RPC_CANTDECODEARGS);  // a word more than create_link takes
  Client otherProgram("127.0.0.1", port_, 0x123456, 1);
  EXPECT_EQ(otherProgram.Raw(0, ""), RPC_PROGUNAVAIL);
  Client otherVersion("127.0.0.1", port_, kCore, 2);
  EXPECT_EQ(otherVersion.Raw(0, ""), RPC_PROGVERSMISMATCH);
  EXPECT_EQ(client_->Query(link_.lid, "*OPC?\n"), "+1\n");
}

// A raw TCP client: a call in two fragments is answered; a record over the
// limit is read to its end and answered as garbage, and the connection goes
// on.
TEST_F(Vxi11Test, RecordsAreGatheredFromFragmentsAndBoundedInSize) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port_);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::string call = Words({42, 0, 2, kCore, 1, 0, 0, 0, 0, 0});  // the null procedure
  const std::string fragments = Word(12) + call.substr(0, 12) + Word(0x80000000u | (call.size() - 12)) + call.substr(12);
  ASSERT_EQ(send(fd, fragments.data(), fragments.size(), 0), static_cast<ssize_t>(fragments.size()));
  char reply[64];
  const ssize_t n = recv(fd, reply, sizeof reply, 0);
  ASSERT_EQ(n, 4 + 24);  // mark, xid, REPLY, MSG_ACCEPTED, null verifier, SUCCESS
  EXPECT_EQ(std::string(reply + 4, 4), Word(42));
  EXPECT_EQ(std::string(reply + 24, 4), Word(0));
  const std::string huge = call + std::string(8u << 20, 'x');
  ASSERT_TRUE(vxi11::SendAll(fd, Word(0x80000000u | static_cast<uint32_t>(huge.size())) + huge));
  ASSERT_EQ(recv(fd, reply, 4 + 24, MSG_WAITALL), 4 + 24);
  EXPECT_EQ(std::string(reply + 4, 4), Word(42));
  EXPECT_EQ(std::string(reply + 24, 4), Word(4));  // GARBAGE_ARGS
  ASSERT_EQ(send(fd, fragments.data(), fragments.size(), 0), static_cast<ssize_t>(fragments.size()));
  ASSERT_EQ(recv(fd, reply, sizeof reply, 0), 4 + 24);
  EXPECT_EQ(std::string(reply + 24, 4), Word(0));
  close(fd);
}

// ---- Idle connections ---------------------------------------------------------------------

constexpr uint32_t kTestProgram = 0x20000042;

// Answers every call; a connection that called procedure 1 holds state.
class HoldingProgram final : public vxi11::Program {
 public:
  vxi11::AcceptStat Dispatch(const vxi11::Peer& peer, uint32_t procedure, std::string_view,
                             vxi11::XdrWriter&) override {
    std::scoped_lock guard(mutex_);
    if (procedure == 1) holders_.insert(peer.connection);
    return vxi11::kSuccess;
  }
  bool HoldsState(uint64_t connection) override {
    std::scoped_lock guard(mutex_);
    return holders_.count(connection) > 0;
  }

 private:
  std::mutex mutex_;
  std::set<uint64_t> holders_;
};

// A raw TCP client of the test program; every wait ends within 10 s.
class RawClient {
 public:
  explicit RawClient(uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const timeval limit{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawClient() { close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // True when the call was answered with SUCCESS.
  bool Call(uint32_t procedure) {
    const std::string call = Words({7, 0, 2, kTestProgram, 1, procedure, 0, 0, 0, 0});
    if (!connected_ || !vxi11::SendAll(fd_, vxi11::RecordMark(call))) return false;
    char reply[28];
    return recv(fd_, reply, sizeof reply, MSG_WAITALL) == 28 && std::string(reply + 24, 4) == Word(0);
  }
  // Waits until the server closes the connection (false: it did not).
  bool Closed() {
    char byte;
    return connected_ && recv(fd_, &byte, 1, 0) == 0;
  }

 private:
  int fd_;
  bool connected_ = false;
};

struct ServiceUnderTest {
  ServiceUnderTest(int places, std::chrono::milliseconds idle) : tcp(program, {kTestProgram, 1}, 4096, places, idle) {
    std::string error;
    EXPECT_TRUE(tcp.Listen(INADDR_LOOPBACK, 0, &error)) << error;
    tcp.Start();
  }
  HoldingProgram program;
  vxi11::TcpService tcp;
};

// A connection idle past the limit goes unless it holds state.
TEST(TcpServiceTest, AnIdleConnectionWithoutStateIsClosedAfterTheLimit) {
  ServiceUnderTest s(8, std::chrono::milliseconds(100));
  RawClient holder(s.tcp.Port());
  RawClient idle(s.tcp.Port());
  ASSERT_TRUE(holder.Call(1));
  ASSERT_TRUE(idle.Call(0));
  EXPECT_TRUE(idle.Closed());
  EXPECT_TRUE(holder.Call(0));
}

// With every place taken, a new connection takes the place of the one idle
// longest that holds no state; with none of those it is refused.
TEST(TcpServiceTest, ANewConnectionTakesThePlaceOfTheOldestIdleOne) {
  ServiceUnderTest s(3, std::chrono::hours(1));
  RawClient holder(s.tcp.Port());
  RawClient oldest(s.tcp.Port());
  RawClient newer(s.tcp.Port());
  ASSERT_TRUE(holder.Call(1));
  ASSERT_TRUE(oldest.Call(0));
  ASSERT_TRUE(newer.Call(0));
  RawClient next(s.tcp.Port());
  EXPECT_TRUE(next.Call(1));
  EXPECT_TRUE(oldest.Closed());
  EXPECT_TRUE(newer.Call(1));
  RawClient refused(s.tcp.Port());
  EXPECT_TRUE(refused.Closed());
  EXPECT_TRUE(holder.Call(0));
  EXPECT_TRUE(next.Call(0));
  EXPECT_TRUE(newer.Call(0));
}

// The port mapper names the core channel's port over UDP and TCP, lists it,
// and forgets it when the port is disabled.
TEST_F(Vxi11Test, ThePortMapperNamesTheCoreChannel) {
  Vxi11().Disable();
  ASSERT_TRUE(Vxi11().Enable()) << Vxi11().Problem();
  EXPECT_EQ(Vxi11().Problem(), "");
  const auto core = static_cast<u_short>(Vxi11().ListeningPort());
  sockaddr_in mapper{};
  mapper.sin_family = AF_INET;
  mapper.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  mapper.sin_port = htons(111);
  EXPECT_EQ(pmap_getport(&mapper, kCore, 1, IPPROTO_UDP), 0);
  EXPECT_EQ(pmap_getport(&mapper, kCore, 1, IPPROTO_TCP), core);
  bool listed = false;
  pmaplist* maps = pmap_getmaps(&mapper);
  for (pmaplist* m = maps; m; m = m->pml_next) listed |= m->pml_map.pm_prog == kCore && m->pml_map.pm_port == core;
  xdr_free(reinterpret_cast<xdrproc_t>(xdr_pmaplist), reinterpret_cast<char*>(&maps));
  EXPECT_TRUE(listed);
  Client viaTcp("127.0.0.1", 111, PMAPPROG, PMAPVERS);
  EXPECT_EQ(viaTcp.Raw(PMAPPROC_NULL, ""), RPC_SUCCESS);
  // A registration of someone else's is refused by ours (answered FALSE),
  // or left to rpcbind's own rules.
  Vxi11().Disable();
  EXPECT_EQ(pmap_getport(&mapper, kCore, 1, IPPROTO_TCP), 0);
}

}  // namespace
}  // namespace vxi11_test
