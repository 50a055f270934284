#pragma once
// The SCPI lexer and parser ("scpi_lp Rev 3.11"): the message loop of one
// remote-control session. It reads IEEE 488.2 program messages code by code
// from the "inStream" driver, resolves each message unit's header in the
// keyword tree of the "languageHandle", converts the parameters, hands the
// unit to the "semeval" evaluator, writes query responses to "outStream"
// and reports every error as a happening to "hapreporter".
//
// Ports: "semeval" (Se_Evaluator), "hapreporter" (Kpx_HappeningSink),
// "scpiHapreporter" (Shr_Reporter, which classifies command errors),
// "scum" (Scum_UnitManager), "inStream" and "outStream" (Kpx_Driver),
// "languageHandle" (Scpi_Language) and "scpiDebug" (Scpi_DebugSink, optional).
// Other names go to the language module's ports (list builders). A handle
// of the wrong kind gives -78, an unknown name -56; null disconnects.
//
// Functions: "PMTNotify" is called at the end of every program message with
// 0 or with the happening that ended it; "DCASNotify" when a device clear
// arrives.
//
// Memory: everything of one message unit comes from the scratch area given
// at creation (the ports use 65536 bytes), reset when the next unit starts,
// so that a message may hold any number of units; parsing allocates nothing
// else except list parameters and list responses (through the list builder)
// and the answer of a query unit, which is held until it is whole.
//
// Limits: a unit that begins after scpi_maxMessageBytes codes of its
// message is refused with -223 and the rest of the message is dropped; an
// answer that would take the response beyond scpi_maxResponseBytes fails
// with -321. Either way the answers before it go out whole, ended by the
// response's newline.
//
// Thread: one thread (the session's worker) runs Run and everything it
// calls; the parser does not lock.
#include <cstddef>
#include <string_view>

#include "ScpiMgr/ScpiSession.h"
#include "kpx/module.h"

class Kpx_Driver;
class Kpx_MemMgr;
class Kpx_Scratch;
class Lp_ListBuilder;
class Scpi_Parser;
class Scum_UnitManager;
struct Scpi_KeywordDescriptor;
struct Scpi_KeywordEntry;
struct Se_SubopcodeInfo;

// The ports' largest block (8 MiB) and room for the units around it.
inline constexpr size_t scpi_maxMessageBytes = (size_t{8} << 20) + 65536;
inline constexpr size_t scpi_maxResponseBytes = scpi_maxMessageBytes;

// The parser's record of the unit being evaluated ("opInfo").
struct Scpi_EvalRecord {
  Scpi_Parser* parser;
  const Se_SubopcodeInfo* unit;
  const Scpi_KeywordEntry* entry;
  const Scpi_KeywordDescriptor* descriptor;  // the tree the entry belongs to
};

// The parser handle that the generated command handlers receive; its
// AllocateScratch is their "heapAlloc" for response texts and arrays.
using Scpi_Handle = Scpi_Parser;

using Scpi_PmtNotify = Kpx_Happening (*)(const Scpi_EvalRecord* opInfo, Kpx_Happening happening, void* user);
using Scpi_DcasNotify = void (*)(const Scpi_EvalRecord* opInfo, void* user);

// A session of the parser; the SCPI tree keeps it as the tag of the session
// a command came from (ScpiSession).
class Scpi_Parser : public Kpx_Module, public ScpiSession {
 public:
  // Null when the manager cannot give the object or the scratch area.
  static Kpx_Ptr<Scpi_Parser> Create(Kpx_MemMgr& mm, size_t scratchSize);

  int Version() const override { return 311; }

  // "PMTNotify" and "DCASNotify" (each with its own signature); other names
  // -56.
  virtual Kpx_Happening RegisterFunction(std::string_view name, Scpi_PmtNotify function, void* user) = 0;
  virtual Kpx_Happening RegisterFunction(std::string_view name, Scpi_DcasNotify function, void* user) = 0;

  // The message loop; returns when the input stream reports end of file
  // (*result = -1) or after a handler returned -96 (*result = 0). -56 at
  // once when a required port is missing.
  virtual Kpx_Happening Run(int* result) = 0;

  // Replaces the scratch area (-5 when the new one cannot be made; the old
  // one is kept then).
  virtual Kpx_Happening SetScratchSize(size_t size) = 0;
  virtual size_t GetScratchSize() const = 0;
  // Memory of the current message unit (handlers use it for response
  // texts); null when the scratch area is exhausted.
  virtual void* AllocateScratch(size_t size) = 0;

  // For converters and formatters.
  virtual Kpx_Scratch& Scratch() = 0;
  virtual Kpx_Driver* InStream() const = 0;
  virtual Kpx_Driver* OutStream() const = 0;
  virtual Scum_UnitManager* UnitManager() const = 0;
  // The list builder a table of the current unit names by port index.
  virtual Lp_ListBuilder* ListBuilder(int index) const = 0;
  virtual const Scpi_EvalRecord* OpInfo() const = 0;
};
