#pragma once
// How VXI-11 clients find the core channel: they ask the port mapper on
// TCP or UDP port 111 (PMAP version 2, GETPORT) and connect to the port it
// names. Register tries, in this order:
//  1. a port mapper that already runs here (rpcbind): the core program is
//     registered with it through libtirpc, which needs no privileges (a
//     registration left by a program that ended without removing it is
//     replaced; one of a server that still answers is left alone);
//  2. a port mapper of our own on port 111 (TCP and UDP), when that port
//     can be bound: it answers GETPORT and DUMP for the core program and
//     itself, and refuses SET and UNSET;
//  3. none: clients that ask port 111 do not find the server.
// The registration or the own port mapper goes with the object.
//
// Thread: the owner's (the UI thread in the program).
#include <cstdint>
#include <memory>
#include <string>

namespace vxi11 {

enum class Mapper { kNone, kRpcbind, kOwn };

class PortMapping {
 public:
  static std::unique_ptr<PortMapping> Register(uint16_t corePort);
  virtual ~PortMapping() = default;
  Mapper Kind() const { return kind_; }
  // Why clients will not find the server (kNone), else empty.
  const std::string& Note() const { return note_; }

 protected:
  PortMapping(Mapper kind, std::string note) : kind_(kind), note_(std::move(note)) {}

 private:
  Mapper kind_;
  std::string note_;
};

}  // namespace vxi11
