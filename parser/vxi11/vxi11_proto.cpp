/*
 * Turns the argument bytes of a call into typed records. Each decoder reads the fields in wire
 * order without checking in between, and a single test at the end decides for the whole record.
 * The fields are written even when the result is false, so callers must look at the result first.
 */
#include "vxi11_proto.h"

namespace vxi11 {
namespace {

// Leftover bytes fail as well: a Mapping is four words, so 16 bytes pass and 20 do not.
bool Whole(const XdrReader& r) { return r.Ok() && r.AtEnd(); }

}  // namespace

bool Decode(std::string_view args, CreateLinkParms* p) {
  XdrReader r(args);
  p->clientId = r.I32();
  p->lockDevice = r.Bool();
  p->lockTimeout = r.U32();
  p->device = r.Opaque(kMaxDeviceName);
  return Whole(r);
}

// maxData is the caller's limit on the data block, the one variable-length part.
bool Decode(std::string_view args, WriteParms* p, uint32_t maxData) {
  XdrReader r(args);
  p->lid = r.I32();
  p->ioTimeout = r.U32();
  p->lockTimeout = r.U32();
  p->flags = r.I32();
  p->data = r.Opaque(maxData);
  return Whole(r);
}

bool Decode(std::string_view args, ReadParms* p) {
  XdrReader r(args);
  p->lid = r.I32();
  p->requestSize = r.U32();
  p->ioTimeout = r.U32();
  p->lockTimeout = r.U32();
  p->flags = r.I32();
  // The character travels as a full word and only its low eight bits are kept: 0x10A becomes 0x0A.
  p->termChar = static_cast<uint8_t>(r.U32());
  return Whole(r);
}

// The lock timeout comes before the I/O timeout here, the reverse of WriteParms and ReadParms.
bool Decode(std::string_view args, GenericParms* p) {
  XdrReader r(args);
  p->lid = r.I32();
  p->flags = r.I32();
  p->lockTimeout = r.U32();
  p->ioTimeout = r.U32();
  return Whole(r);
}

bool Decode(std::string_view args, LockParms* p) {
  XdrReader r(args);
  p->lid = r.I32();
  p->flags = r.I32();
  p->lockTimeout = r.U32();
  return Whole(r);
}

bool Decode(std::string_view args, EnableSrqParms* p) {
  XdrReader r(args);
  p->lid = r.I32();
  p->enable = r.Bool();
  p->handle = r.Opaque(kMaxSrqHandle);
  return Whole(r);
}

bool Decode(std::string_view args, RemoteFunc* p) {
  XdrReader r(args);
  p->hostAddress = r.U32();
  p->hostPort = static_cast<uint16_t>(r.U32());
  p->program = r.U32();
  p->version = r.U32();
  p->family = r.U32();
  return Whole(r);
}

bool DecodeLink(std::string_view args, int32_t* lid) {
  XdrReader r(args);
  *lid = r.I32();
  return Whole(r);
}

bool Decode(std::string_view args, Mapping* m) {
  XdrReader r(args);
  m->program = r.U32();
  m->version = r.U32();
  m->protocol = r.U32();
  m->port = r.U32();
  return Whole(r);
}

}  // namespace vxi11
