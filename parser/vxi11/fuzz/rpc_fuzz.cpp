// Fuzz target over the RPC decoders: arbitrary bytes as a TCP stream of
// record-marked calls (the first byte sets how the stream arrives in
// pieces), each record answered through the VXI-11 and port mapper
// argument decoders as the servers dispatch them. Every reply must be a
// well-formed reply to the call's transaction.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rpc.h"
#include "vxi11_proto.h"

namespace {

using namespace vxi11;

class DecodingProgram final : public Program {
 public:
  AcceptStat Dispatch(const Peer&, uint32_t procedure, std::string_view args, XdrWriter& results) override {
    bool ok = true;
    switch (procedure) {
      case kCreateLink: {
        CreateLinkParms p;
        ok = Decode(args, &p);
        results.Opaque(p.device);
        break;
      }
      case kDeviceWrite: {
        WriteParms p;
        ok = Decode(args, &p, 1u << 20);
        results.U32(static_cast<uint32_t>(p.data.size()));
        break;
      }
      case kDeviceRead: {
        ReadParms p;
        ok = Decode(args, &p);
        break;
      }
      case kDeviceReadStb:
      case kDeviceTrigger: {
        GenericParms p;
        ok = Decode(args, &p);
        break;
      }
      case kDeviceLock: {
        LockParms p;
        ok = Decode(args, &p);
        break;
      }
      case kDeviceEnableSrq: {
        EnableSrqParms p;
        ok = Decode(args, &p);
        results.Opaque(p.handle);
        break;
      }
      case kCreateIntrChan: {
        RemoteFunc f;
        ok = Decode(args, &f);
        break;
      }
      case kPmapGetPort: {
        Mapping m;
        ok = Decode(args, &m);
        break;
      }
      default: {
        int32_t lid = 0;
        ok = DecodeLink(args, &lid);
      }
    }
    return ok ? kSuccess : kGarbageArgs;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  DecodingProgram program;
  RecordReader reader(1 << 16);
  std::string record;
  for (size_t at = 0; at < stream.size(); at += piece) {
    reader.Feed(stream.substr(at, piece));
    for (auto r = reader.Next(&record); r != RecordReader::Result::kNeedMore; r = reader.Next(&record)) {
      const bool cut = r == RecordReader::Result::kCut;
      if (record.size() > (1 << 16)) __builtin_trap();
      const std::string reply = Answer(program, {kCoreProgram, kVxi11Version}, Peer{}, record, cut);
      if (reply.empty()) continue;
      XdrReader check(reply);
      Call call;
      DecodeCall(record, &call);
      if (check.U32() != call.xid || check.U32() != 1 || !check.Ok()) __builtin_trap();
    }
  }
  return 0;
}
