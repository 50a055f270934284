/*
 * Makes blocking RPC calls over one TCP connection and hands back plain result structs. Each
 * method packs its arguments into a local record and passes it to Call with an encoder and a
 * decoder; Call runs the exchange and keeps the RPC status. Results start with error -1, so a call
 * that got no reply still reads as failed, and LastStatus then tells why. The connection is made
 * in the constructor, and a link id from CreateLink is what the later calls on that link carry.
 */
#include "vxi11_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace vxi11_test {
namespace {

// Argument and result records of the calls, with their XDR routines.
struct CreateLinkParms {
  int32_t clientId;
  bool_t lockDevice;
  uint32_t lockTimeout;
  const char* device;
};
bool_t XdrCreateLinkParms(XDR* x, void* p) {
  auto* a = static_cast<CreateLinkParms*>(p);
  // xdr_string takes a non-const pointer because it serves both directions; this routine only
  // encodes, so the text is read and not changed.
  char* device = const_cast<char*>(a->device);
  return xdr_int32_t(x, &a->clientId) && xdr_bool(x, &a->lockDevice) && xdr_u_int32_t(x, &a->lockTimeout) &&
         xdr_string(x, &device, ~0u);
}
bool_t XdrLink(XDR* x, void* p) {
  auto* r = static_cast<Client::Link*>(p);
  return xdr_int32_t(x, &r->error) && xdr_int32_t(x, &r->lid) && xdr_u_int32_t(x, &r->abortPort) &&
         xdr_u_int32_t(x, &r->maxRecvSize);
}

// Words first, then an optional opaque block.
struct Words {
  // The order in w is the order on the wire, so each initializer must follow the procedure's
  // argument record. count says how many of the eight words are sent.
  uint32_t w[8];
  int count;
  const std::string_view* opaque = nullptr;
};
bool_t XdrWords(XDR* x, void* p) {
  auto* a = static_cast<Words*>(p);
  for (int i = 0; i < a->count; ++i)
    if (!xdr_u_int32_t(x, &a->w[i])) return FALSE;
  if (!a->opaque) return TRUE;
  char* bytes = const_cast<char*>(a->opaque->data());
  u_int length = static_cast<u_int>(a->opaque->size());
  // Sends the length as a word, then the bytes, padded with zeros to a multiple of four: 5 bytes
  // take 4 + 8 on the wire.
  return xdr_bytes(x, &bytes, &length, ~0u);
}

bool_t XdrError(XDR* x, void* p) { return xdr_int32_t(x, static_cast<int32_t*>(p)); }
bool_t XdrWriteResult(XDR* x, void* p) {
  auto* r = static_cast<Client::WriteResult*>(p);
  return xdr_int32_t(x, &r->error) && xdr_u_int32_t(x, &r->size);
}
bool_t XdrReadResult(XDR* x, void* p) {
  auto* r = static_cast<Client::ReadResult*>(p);
  // A null pointer makes xdr_bytes allocate the buffer while decoding, so it is freed here after
  // the copy. For an empty block it stays null, hence the "" below.
  char* data = nullptr;
  u_int length = 0;
  if (!xdr_int32_t(x, &r->error) || !xdr_int32_t(x, &r->reason) || !xdr_bytes(x, &data, &length, ~0u)) return FALSE;
  r->data.assign(data ? data : "", length);
  free(data);
  return TRUE;
}
bool_t XdrStbResult(XDR* x, void* p) {
  auto* r = static_cast<Client::StbResult*>(p);
  // XDR has no single-byte item, so the status byte arrives as a full word and is narrowed
  // afterwards.
  u_int stb = 0;
  if (!xdr_int32_t(x, &r->error) || !xdr_u_int(x, &stb)) return FALSE;
  r->stb = static_cast<uint8_t>(stb);
  return TRUE;
}
// Only the error goes to the caller. The data block is still decoded so that a malformed one fails
// the call, then dropped.
bool_t XdrDocmdResult(XDR* x, void* p) {
  char* data = nullptr;
  u_int length = 0;
  const bool_t ok = xdr_int32_t(x, static_cast<int32_t*>(p)) && xdr_bytes(x, &data, &length, ~0u);
  free(data);
  return ok;
}
bool_t XdrNothing(XDR*, void*) { return TRUE; }
struct RawArgs {
  std::string_view bytes;
};
// Sends the bytes with no length word before them, so a test can send short or malformed
// arguments. xdr_opaque still pads to a multiple of four: 5 bytes go out as 8.
bool_t XdrRaw(XDR* x, void* p) {
  auto* a = static_cast<RawArgs*>(p);
  return xdr_opaque(x, const_cast<char*>(a->bytes.data()), static_cast<u_int>(a->bytes.size()));
}

// The client waits a minute longer than the time asked of the device, so that the device's own
// timeout is reported first. A request of 10000 ms gives 70 s; above 60000 ms the limit stays at
// 120 s, which also keeps the sum from overflowing.
timeval Limit(uint32_t ms) {
  const uint32_t total = ms > 60000 ? 120000 : ms + 60000;
  return timeval{static_cast<time_t>(total / 1000), static_cast<suseconds_t>((total % 1000) * 1000)};
}

// Keeps the bit pattern, so a negative value goes out as the same four bytes that xdr_int32_t
// would send: -1 becomes 0xFFFFFFFF.
uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

}  // namespace

Client::Client(const std::string& host, uint16_t port, uint32_t program, uint32_t version) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  // RPC_ANYSOCK lets the library open and connect the socket, and clnt_destroy closes it later. On
  // failure client_ is null, which Connected reports.
  int fd = RPC_ANYSOCK;
  client_ = clnttcp_create(&address, program, version, &fd, 0, 0);
}

Client::~Client() {
  if (client_) clnt_destroy(client_);
}

// Without a connection nothing is sent and the status is RPC_CANTSEND; out keeps the defaults its
// caller gave it.
clnt_stat Client::Call(uint32_t procedure, XdrFunction encode, void* in, XdrFunction decode, void* out,
                       uint32_t ms) {
  last_ = client_ ? clnt_call(client_, procedure, reinterpret_cast<xdrproc_t>(encode), static_cast<char*>(in),
                              reinterpret_cast<xdrproc_t>(decode), static_cast<char*>(out), Limit(ms))
                  : RPC_CANTSEND;
  return last_;
}

Client::Link Client::CreateLink(const std::string& device, bool lockDevice, uint32_t lockTimeout) {
  CreateLinkParms in{4711, lockDevice ? TRUE : FALSE, lockTimeout, device.c_str()};
  Link out;
  Call(10, XdrCreateLinkParms, &in, XdrLink, &out, lockTimeout);
  return out;
}

Client::WriteResult Client::Write(int32_t lid, std::string_view data, int32_t flags, uint32_t ioTimeout,
                                  uint32_t lockTimeout) {
  // Here both timeouts come before the flags, unlike in ReadStb and Generic. data has to outlive
  // the call, since in holds only a pointer to it.
  Words in{{U(lid), ioTimeout, lockTimeout, U(flags)}, 4, &data};
  WriteResult out;
  Call(11, XdrWords, &in, XdrWriteResult, &out, ioTimeout + lockTimeout);
  return out;
}

Client::ReadResult Client::Read(int32_t lid, uint32_t requestSize, uint32_t ioTimeout, int32_t flags,
                                uint8_t termChar, uint32_t lockTimeout) {
  Words in{{U(lid), requestSize, ioTimeout, lockTimeout, U(flags), termChar}, 6};
  ReadResult out;
  Call(12, XdrWords, &in, XdrReadResult, &out, ioTimeout + lockTimeout);
  return out;
}

Client::StbResult Client::ReadStb(int32_t lid, int32_t flags, uint32_t lockTimeout) {
  // The last word is the I/O timeout, fixed at 1000 ms; the client's own limit counts the lock
  // timeout alone.
  Words in{{U(lid), U(flags), lockTimeout, 1000}, 4};
  StbResult out;
  Call(13, XdrWords, &in, XdrStbResult, &out, lockTimeout);
  return out;
}

int32_t Client::Generic(uint32_t procedure, int32_t lid, int32_t flags, uint32_t lockTimeout) {
  Words in{{U(lid), U(flags), lockTimeout, 1000}, 4};
  int32_t error = -1;
  Call(procedure, XdrWords, &in, XdrError, &error, lockTimeout);
  return error;
}

int32_t Client::Lock(int32_t lid, int32_t flags, uint32_t lockTimeout) {
  Words in{{U(lid), U(flags), lockTimeout}, 3};
  int32_t error = -1;
  Call(18, XdrWords, &in, XdrError, &error, lockTimeout);
  return error;
}

int32_t Client::Unlock(int32_t lid) {
  Words in{{U(lid)}, 1};
  int32_t error = -1;
  Call(19, XdrWords, &in, XdrError, &error, 0);
  return error;
}

int32_t Client::EnableSrq(int32_t lid, bool enable, std::string_view handle) {
  // An XDR boolean is a word of 0 or 1, so it fits in the word list ahead of the handle.
  Words in{{U(lid), enable ? 1u : 0u}, 2, &handle};
  int32_t error = -1;
  Call(20, XdrWords, &in, XdrError, &error, 0);
  return error;
}

int32_t Client::Docmd(int32_t lid, int32_t command) {
  const std::string_view none;
  // lid, flags, io_timeout, lock_timeout, cmd, network_order, datasize.
  Words in{{U(lid), 0, 1000, 0, U(command), 0, 0}, 7, &none};
  int32_t error = -1;
  Call(22, XdrWords, &in, XdrDocmdResult, &error, 0);
  return error;
}

int32_t Client::DestroyLink(int32_t lid) {
  Words in{{U(lid)}, 1};
  int32_t error = -1;
  Call(23, XdrWords, &in, XdrError, &error, 0);
  return error;
}

int32_t Client::CreateIntrChan(uint32_t hostAddress, uint16_t hostPort, uint32_t program, uint32_t version,
                               uint32_t family) {
  Words in{{hostAddress, hostPort, program, version, family}, 5};
  int32_t error = -1;
  Call(25, XdrWords, &in, XdrError, &error, 0);
  return error;
}

int32_t Client::DestroyIntrChan() {
  int32_t error = -1;
  Call(26, XdrNothing, nullptr, XdrError, &error, 0);
  return error;
}

int32_t Client::Abort(int32_t lid) {
  Words in{{U(lid)}, 1};
  int32_t error = -1;
  Call(1, XdrWords, &in, XdrError, &error, 0);
  return error;
}

clnt_stat Client::Raw(uint32_t procedure, std::string_view args) {
  RawArgs in{args};
  return Call(procedure, XdrRaw, &in, XdrNothing, nullptr, 0);
}

// Collects pieces until the reason has the END bit, 4. A read that stopped at the count alone
// (reason 1) loops for more, while 5 ends it. Any error replaces the text gathered so far, and a
// failed RPC shows as "<error -1>".
std::string Client::Query(int32_t lid, std::string_view text) {
  const WriteResult w = Write(lid, text);
  if (w.error != 0) return "<error " + std::to_string(w.error) + ">";
  std::string answer;
  for (;;) {
    ReadResult r = Read(lid, 1 << 20);
    if (r.error != 0) return "<error " + std::to_string(r.error) + ">";
    answer += r.data;
    if (r.reason & 4) return answer;
  }
}

}  // namespace vxi11_test
