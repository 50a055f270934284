#pragma once
// The language module ("languageHandle"): joins the two generated keyword
// descriptors of a language (the command tree and the common-command tree)
// to a parser, and keeps the handles of the ports their tables name (list
// builders). One per port session.
//
// Thread: the session's worker thread.
#include <string_view>

#include "kpx/keywords.h"
#include "kpx/module.h"

class Kpx_MemMgr;

class Scpi_Language final : public Kpx_Module {
 public:
  // Which descriptor a port operation addresses.
  enum Which { commands = 1, common = 2, both = 3 };

  // Null when the manager has no memory, the command descriptor is missing
  // or either descriptor's major version is not that of 3.11. The common
  // descriptor may be null.
  static Kpx_Ptr<Scpi_Language> Create(Kpx_MemMgr& mm, const Scpi_KeywordDescriptor* commandDescriptor,
                                       const Scpi_KeywordDescriptor* commonDescriptor);
  Scpi_Language(Kpx_MemMgr& mm, const Scpi_KeywordDescriptor* commandDescriptor,
                const Scpi_KeywordDescriptor* commonDescriptor, Kpx_Module** commandPorts,
                Kpx_Module** commonPorts);

  // The lower of the two descriptors' versions.
  int Version() const override;
  void Destroy() override;

  // Sets the named port of one descriptor, or of both wherever the name is
  // listed (success when either lists it). Unknown name: -56; a bad kind -78.
  Kpx_Happening ConnectPort(int which, std::string_view name, Kpx_Module* handle);
  // Kinds 1 and 2 as for ConnectPort; kind 3 gives the common descriptor's
  // handle when it is set and differs from the command descriptor's, else the
  // command descriptor's.
  Kpx_Module* GetPort(int which, std::string_view name) const;
  // The handle a table of `descriptor` names by index; null when unset.
  Kpx_Module* PortAt(const Scpi_KeywordDescriptor* descriptor, int index) const;

  Kpx_Happening Connect(std::string_view name, Kpx_Module* handle) override { return ConnectPort(both, name, handle); }
  Kpx_Module* Get(std::string_view name) const override { return GetPort(both, name); }

  const Scpi_KeywordDescriptor* CommandDescriptor() const { return commands_; }
  const Scpi_KeywordDescriptor* CommonDescriptor() const { return common_; }

 private:
  ~Scpi_Language() override = default;

  Kpx_MemMgr& mm_;
  const Scpi_KeywordDescriptor* commands_;
  const Scpi_KeywordDescriptor* common_;
  Kpx_Module** commandPorts_;
  Kpx_Module** commonPorts_;
};
