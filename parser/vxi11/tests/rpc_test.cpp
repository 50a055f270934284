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

#include "rpc.h"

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
  bool tooLong;
};

TEST(RecordMarkingTest, FragmentsMakeRecords) {
  const RecordRow rows[] = {
      {"one fragment", {Word(0x80000003) + "abc"}, {"abc"}, false},
      {"two fragments", {Word(2) + "ab" + Word(0x80000001) + "c"}, {"abc"}, false},
      {"two records in one piece", {Word(0x80000001) + "a" + Word(0x80000002) + "bc"}, {"a", "bc"}, false},
      {"arriving byte by byte", {"\x80", std::string(1, '\0'), std::string(1, '\0'), "\x02", "x", "y"}, {"xy"}, false},
      {"incomplete", {Word(0x80000005) + "abc"}, {}, false},
      {"an empty record", {Word(0x80000000)}, {""}, false},
      {"too long", {Word(0x80000011)}, {}, true},
      {"too long in fragments", {Word(10) + std::string(10, 'x') + Word(0x80000007)}, {}, true},
  };
  for (const RecordRow& row : rows) {
    SCOPED_TRACE(row.name);
    vxi11::RecordReader reader(16);
    std::vector<std::string> records;
    bool tooLong = false;
    for (const std::string& feed : row.feeds) {
      reader.Feed(feed);
      std::string record;
      for (auto r = reader.Next(&record); r != vxi11::RecordReader::Result::kNeedMore; r = reader.Next(&record)) {
        if (r == vxi11::RecordReader::Result::kTooLong) {
          tooLong = true;
          break;
        }
        records.push_back(record);
      }
    }
    EXPECT_EQ(records, row.records);
    EXPECT_EQ(tooLong, row.tooLong);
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
// limit ends the connection.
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
  const std::string huge = Word(0x80000000u | (8u << 20));
  send(fd, huge.data(), huge.size(), 0);
  EXPECT_EQ(recv(fd, reply, sizeof reply, 0), 0);  // the server closed it
  close(fd);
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
