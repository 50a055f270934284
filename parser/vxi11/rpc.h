#pragma once
// ONC RPC version 2 (RFC 5531) as the VXI-11 server and the port mapper
// speak it: XDR numbers and opaque data (RFC 4506), call messages in and
// replies out, and the record marking of RPC over TCP.
//
// Everything here is plain decoding and encoding of bytes: no I/O, no
// threads. A decoder never reads past its input; a malformed input makes
// it fail, never crash (the fuzz target feeds it arbitrary bytes).
//
// Thread: any; objects are used by one thread at a time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vxi11 {

// ---- XDR ----------------------------------------------------------------------------------

class XdrReader {
 public:
  explicit XdrReader(std::string_view bytes) : rest_(bytes) {}
  // Each read past the end, or of a length above its limit, marks the
  // reader failed and gives 0 or an empty view; so do all reads after it.
  uint32_t U32();
  int32_t I32() { return static_cast<int32_t>(U32()); }
  bool Bool() { return U32() != 0; }
  // Variable-length opaque data or a string: a length, the bytes, padding
  // to a multiple of 4.
  std::string_view Opaque(uint32_t maxLength);
  bool Ok() const { return ok_; }
  bool AtEnd() const { return rest_.empty(); }
  // What has not been read yet.
  std::string_view Rest() const { return rest_; }

 private:
  bool Fail();
  std::string_view rest_;
  bool ok_ = true;
};

class XdrWriter {
 public:
  void U32(uint32_t value);
  void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
  void Bool(bool value) { U32(value ? 1 : 0); }
  void Opaque(std::string_view bytes);
  const std::string& Bytes() const { return bytes_; }
  std::string Take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

// ---- Messages -------------------------------------------------------------------------------

enum AcceptStat : uint32_t {
  kSuccess = 0,
  kProgUnavail = 1,
  kProgMismatch = 2,
  kProcUnavail = 3,
  kGarbageArgs = 4,
  kSystemErr = 5,
};

struct Call {
  uint32_t xid = 0;
  uint32_t program = 0;
  uint32_t version = 0;
  uint32_t procedure = 0;
  std::string_view args;  // inside the decoded message
};

enum class CallCheck {
  kOk,
  kNotACall,     // a reply or garbage without a transaction id: no answer
  kRpcMismatch,  // RPC version other than 2: denied with RPC_MISMATCH
  kBadAuth,      // credentials or verifier over 400 bytes: denied with AUTH_BADCRED
};

// Decodes a call message's header; the arguments are what follows the
// verifier. Credentials of any flavour are accepted and not looked at.
CallCheck DecodeCall(std::string_view message, Call* call);

// Replies (MSG_ACCEPTED with a null verifier, or MSG_DENIED).
std::string AcceptedReply(uint32_t xid, AcceptStat stat, std::string_view results = {});
std::string ProgMismatchReply(uint32_t xid, uint32_t low, uint32_t high);
std::string RpcMismatchReply(uint32_t xid);
std::string BadAuthReply(uint32_t xid);
// A call with AUTH_NONE credentials and verifier.
std::string CallMessage(uint32_t xid, uint32_t program, uint32_t version, uint32_t procedure,
                        std::string_view args);

// ---- Programs ----------------------------------------------------------------------------

struct Peer {
  uint64_t connection = 0;  // 0 for a datagram
  uint32_t address = 0;     // IPv4, host byte order
  uint16_t port = 0;
};

class Program {
 public:
  virtual ~Program() = default;
  // A call of the program's number and version: kSuccess with the results
  // written, or the status to answer instead.
  virtual AcceptStat Dispatch(const Peer& peer, uint32_t procedure, std::string_view args, XdrWriter& results) = 0;
  // A TCP connection ended.
  virtual void ConnectionEnded(uint64_t) {}
  // The connection holds something of the program's (a link): it is never
  // reclaimed for being idle. Called on the service's accept thread.
  virtual bool HoldsState(uint64_t) { return false; }
  // A call whose record was longer than the service takes: `args` is the
  // beginning of its arguments, the rest was dropped. kGarbageArgs unless
  // the program answers it.
  virtual AcceptStat DispatchCut(const Peer&, uint32_t /*procedure*/, std::string_view /*args*/, XdrWriter&) {
    return kGarbageArgs;
  }
};

struct ProgramId {
  uint32_t number;
  uint32_t version;
};

// The reply to one call message; empty when none is owed (not a call).
// Calls of another program are answered PROG_UNAVAIL, of another version
// PROG_MISMATCH; what the program answers otherwise (through DispatchCut
// when the message is only the beginning of a longer record).
std::string Answer(Program& program, ProgramId id, const Peer& peer, std::string_view message, bool cut = false);

// ---- Record marking ---------------------------------------------------------------------------

// One record as a single last fragment.
std::string RecordMark(std::string_view record);

// Gathers fragments into records. Feed it what the socket gave; Next hands
// out each complete record. Of a record longer than the limit only the
// first `limit` bytes are kept, the rest is read and dropped, and Next
// hands out that beginning as kCut once the record has ended: the
// connection goes on.
class RecordReader {
 public:
  explicit RecordReader(size_t limit) : limit_(limit) {}
  void Feed(std::string_view bytes) { buffer_.append(bytes); }
  enum class Result { kRecord, kNeedMore, kCut };
  Result Next(std::string* record);

 private:
  size_t limit_;
  std::string buffer_;
  size_t at_ = 0;              // the next byte to look at
  bool inFragment_ = false;    // a fragment header has been read
  bool lastFragment_ = false;  // ... of the record's last fragment
  size_t fragmentLeft_ = 0;    // bytes of that fragment still to come
  bool cut_ = false;           // bytes of the record were dropped
  std::string record_;         // the record so far
};

}  // namespace vxi11
