#include "rpc.h"

#include <algorithm>

namespace vxi11 {
namespace {

constexpr uint32_t kMsgCall = 0;
constexpr uint32_t kMsgReply = 1;
constexpr uint32_t kMsgAccepted = 0;
constexpr uint32_t kMsgDenied = 1;
constexpr uint32_t kRpcVersion = 2;
constexpr uint32_t kRejectRpcMismatch = 0;
constexpr uint32_t kRejectAuthError = 1;
constexpr uint32_t kAuthBadCred = 1;
constexpr uint32_t kAuthNone = 0;
constexpr uint32_t kMaxAuthBody = 400;
constexpr uint32_t kLastFragment = 0x80000000u;

XdrWriter ReplyHeader(uint32_t xid, uint32_t state) {
  XdrWriter w;
  w.U32(xid);
  w.U32(kMsgReply);
  w.U32(state);
  return w;
}

XdrWriter AcceptedHeader(uint32_t xid, AcceptStat stat) {
  XdrWriter w = ReplyHeader(xid, kMsgAccepted);
  w.U32(kAuthNone);  // verifier
  w.Opaque({});
  w.U32(stat);
  return w;
}

}  // namespace

// ---- XDR ----------------------------------------------------------------------------------

bool XdrReader::Fail() {
  ok_ = false;
  rest_ = {};
  return false;
}

uint32_t XdrReader::U32() {
  if (!ok_ || rest_.size() < 4) return Fail(), 0;
  const auto* p = reinterpret_cast<const uint8_t*>(rest_.data());
  const uint32_t value = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  rest_.remove_prefix(4);
  return value;
}

std::string_view XdrReader::Opaque(uint32_t maxLength) {
  const uint32_t length = U32();
  if (!ok_) return {};
  const uint64_t padded = (uint64_t{length} + 3) & ~uint64_t{3};
  if (length > maxLength || padded > rest_.size()) return Fail(), std::string_view{};
  const std::string_view bytes = rest_.substr(0, length);
  rest_.remove_prefix(static_cast<size_t>(padded));
  return bytes;
}

void XdrWriter::U32(uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void XdrWriter::Opaque(std::string_view bytes) {
  U32(static_cast<uint32_t>(bytes.size()));
  bytes_.append(bytes);
  bytes_.append((4 - bytes.size() % 4) % 4, '\0');
}

// ---- Messages -------------------------------------------------------------------------------

CallCheck DecodeCall(std::string_view message, Call* call) {
  XdrReader r(message);
  call->xid = r.U32();
  if (r.U32() != kMsgCall || !r.Ok()) return CallCheck::kNotACall;
  const uint32_t rpcVersion = r.U32();
  call->program = r.U32();
  call->version = r.U32();
  call->procedure = r.U32();
  if (!r.Ok()) return CallCheck::kNotACall;
  if (rpcVersion != kRpcVersion) return CallCheck::kRpcMismatch;
  for (int i = 0; i < 2; ++i) {  // credentials, verifier
    r.U32();
    r.Opaque(kMaxAuthBody);
  }
  if (!r.Ok()) return CallCheck::kBadAuth;
  call->args = r.Rest();
  return CallCheck::kOk;
}

std::string AcceptedReply(uint32_t xid, AcceptStat stat, std::string_view results) {
  XdrWriter w = AcceptedHeader(xid, stat);
  std::string bytes = w.Take();
  bytes.append(results);
  return bytes;
}

std::string ProgMismatchReply(uint32_t xid, uint32_t low, uint32_t high) {
  XdrWriter w = AcceptedHeader(xid, kProgMismatch);
  w.U32(low);
  w.U32(high);
  return w.Take();
}

std::string RpcMismatchReply(uint32_t xid) {
  XdrWriter w = ReplyHeader(xid, kMsgDenied);
  w.U32(kRejectRpcMismatch);
  w.U32(kRpcVersion);
  w.U32(kRpcVersion);
  return w.Take();
}

std::string BadAuthReply(uint32_t xid) {
  XdrWriter w = ReplyHeader(xid, kMsgDenied);
  w.U32(kRejectAuthError);
  w.U32(kAuthBadCred);
  return w.Take();
}

std::string CallMessage(uint32_t xid, uint32_t program, uint32_t version, uint32_t procedure,
                        std::string_view args) {
  XdrWriter w;
  for (uint32_t word : {xid, kMsgCall, kRpcVersion, program, version, procedure, kAuthNone}) w.U32(word);
  w.Opaque({});
  w.U32(kAuthNone);
  w.Opaque({});
  std::string bytes = w.Take();
  bytes.append(args);
  return bytes;
}

std::string Answer(Program& program, ProgramId id, const Peer& peer, std::string_view message, bool cut) {
  Call call;
  switch (DecodeCall(message, &call)) {
    case CallCheck::kNotACall: return {};
    case CallCheck::kRpcMismatch: return RpcMismatchReply(call.xid);
    case CallCheck::kBadAuth: return BadAuthReply(call.xid);
    case CallCheck::kOk: break;
  }
  if (call.program != id.number) return AcceptedReply(call.xid, kProgUnavail);
  if (call.version != id.version) return ProgMismatchReply(call.xid, id.version, id.version);
  XdrWriter results;
  const AcceptStat stat = cut ? program.DispatchCut(peer, call.procedure, call.args, results)
                              : program.Dispatch(peer, call.procedure, call.args, results);
  return AcceptedReply(call.xid, stat, stat == kSuccess ? std::string_view(results.Bytes()) : std::string_view{});
}

// ---- Record marking ---------------------------------------------------------------------------

std::string RecordMark(std::string_view record) {
  XdrWriter w;
  w.U32(kLastFragment | static_cast<uint32_t>(record.size()));
  std::string bytes = w.Take();
  bytes.append(record);
  return bytes;
}

RecordReader::Result RecordReader::Next(std::string* record) {
  for (;;) {
    if (!inFragment_) {
      if (buffer_.size() - at_ < 4) break;
      const uint32_t word = XdrReader(std::string_view(buffer_).substr(at_, 4)).U32();
      at_ += 4;
      inFragment_ = true;
      lastFragment_ = (word & kLastFragment) != 0;
      fragmentLeft_ = word & ~kLastFragment;
    }
    const size_t here = std::min(fragmentLeft_, buffer_.size() - at_);
    const size_t kept = std::min(here, limit_ - record_.size());
    record_.append(buffer_, at_, kept);
    cut_ = cut_ || kept < here;
    at_ += here;
    fragmentLeft_ -= here;
    if (fragmentLeft_ > 0) break;
    inFragment_ = false;
    if (!lastFragment_) continue;
    *record = std::move(record_);
    record_.clear();
    const Result result = cut_ ? Result::kCut : Result::kRecord;
    cut_ = false;
    buffer_.erase(0, at_);
    at_ = 0;
    return result;
  }
  buffer_.erase(0, at_);
  at_ = 0;
  return Result::kNeedMore;
}

}  // namespace vxi11
