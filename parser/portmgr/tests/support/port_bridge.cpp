// The parser's side of the port tests' command bridge: the handlers of the
// test language's commands, which hand each command to the tree as the
// generated handlers do, and answer the status and gate commands on the
// session's own reporter.
#include <array>
#include <cstring>
#include <mutex>

#include "kpx/blocks.h"
#include "kpx/convert.h"
#include "kpx/dataformat.h"
#include "kpx/opcgate.h"
#include "kpx/parser.h"
#include "kpx/semeval.h"
#include "kpx/shr.h"
#include "kpx/shr_catalogue.h"
#include "port_bridge.h"
#include "port_testkit.h"
#include "portmgr/ScpiPort.h"
#include "portmgr/ScpiSessionMgr.h"
#include "test_language.h"

namespace port_test {
namespace {

using namespace kpx_test;

// Commands that go to the tree: header, parameter kind, response kind.
struct Route {
  int32_t fcod;
  const char* header;
  // Used for each parameter of the command, so a routed command can't mix parameter kinds.
  Cell::Kind param;
  // Bridge puts this kind into the empty response cell before the call; it decides how the answer
  // is taken out of the tree's arguments and which result field is written.
  Cell::Kind response;
};
constexpr Route kRoutes[] = {
    {kSensFreqCenter, "SENSe:FREQuency:CENTer", Cell::kReal, Cell::kReal},
    {kTestReal, "TEST:REAL", Cell::kReal, Cell::kReal},
    {kTestInteger, "TEST:INTeger", Cell::kInteger, Cell::kInteger},
    {kTestString, "TEST:STRing", Cell::kText, Cell::kText},
    {kTestBlock, "TEST:BLOCk", Cell::kBytes, Cell::kBytes},
    {kTestLargeBlock, "TEST:LBLock", Cell::kBytes, Cell::kBytes},
    {kTestRealList, "TEST:RLISt", Cell::kReals, Cell::kReals},
    {kFormData, "FORMat:DATA", Cell::kEnum, Cell::kEnum},
    {kFormBorder, "FORMat:BORDer", Cell::kEnum, Cell::kEnum},
    {kIdn, "IEEE4882:IDN", Cell::kNone, Cell::kText},
};

// The mutex guards both members. Callers copy a function out under the lock and run it after
// unlocking, so a handler may itself call SetHandler or ClearHandlers without deadlock.
struct Handlers {
  std::mutex mutex;
  // Indexed by command number; an empty entry means the bridge handles the command itself.
  std::array<Handler, kFcodCount> byFcod;
  std::function<int32_t(Scpi_Parser*)> controlPort;
};
Handlers& TheHandlers() {
  static auto* handlers = new Handlers;  // used by workers until the process ends
  return *handlers;
}

// Null for a command without a table entry. Bridge then sends the command under its FcodName,
// without parameters, and expects no response value.
const Route* RouteOf(int32_t fcod) {
  for (const Route& r : kRoutes)
    if (r.fcod == fcod) return &r;
  return nullptr;
}

// The kind comes from the route table, not from v.kind, so a table entry has to name the field
// that the command's converter filled.
Cell ParamCell(const Kpx_Value& v, Cell::Kind kind) {
  Cell c;
  c.kind = kind;
  switch (kind) {
    case Cell::kReal: c.real = v.float64; break;
    case Cell::kInteger: c.integer = v.int32; break;
    case Cell::kEnum: c.integer = v.genericEnum; break;
    // Copies by the stored length, not up to a terminator.
    case Cell::kText: c.text.assign(v.text.ptr, static_cast<size_t>(v.text.length)); break;
    case Cell::kBytes: c.bytes.assign(v.block.blockPtr, v.block.blockPtr + v.block.count); break;
    case Cell::kReals: {
      const Kpx_Block list = Kpx_RealListOf(v);
      // The block's count is in bytes: 24 bytes make three reals, and a remainder smaller than one
      // double is dropped.
      c.reals.resize(static_cast<size_t>(list.count) / sizeof(double));
      // The list arrives as a byte pointer, so the reals are copied bytewise. An empty list skips
      // the copy, since an empty vector's data pointer may be null.
      if (!c.reals.empty()) std::memcpy(c.reals.data(), list.blockPtr, c.reals.size() * sizeof(double));
      break;
    }
    default: break;
  }
  return c;
}

// A response value into the result storage, as the response item's
// formatter reads it; texts and blocks in memory that lasts until the next
// program message.
Kpx_Happening StoreResponse(Scpi_Parser* parser, const Se_CallRecord& call, const Cell& c, Kpx_Value& r) {
  // Only the text case depends on this: the first response item's formatter decides whether the
  // text goes out as a string or as a counted block.
  const Scpi_Formatter formatter = call.subop->opInfo->entry->forms->responses[0].formatter;
  auto copy = [parser](const void* data, size_t n) {
    // One byte more than the data, for the terminating zero: five characters take six bytes. An
    // empty value thus still asks for one byte, and null is left to mean that the allocation
    // failed.
    auto* block = static_cast<uint8_t*>(allocLargeBlock(parser, n + 1));
    if (block) {
      if (n) std::memcpy(block, data, n);
      block[n] = 0;
    }
    return block;
  };
  switch (c.kind) {
    case Cell::kReal: r.float64 = c.real; return 0;
    case Cell::kInteger: r.int32 = static_cast<int32_t>(c.integer); return 0;
    case Cell::kEnum: r.genericEnum = static_cast<int32_t>(c.integer); return 0;
    case Cell::kText: {
      uint8_t* text = copy(c.text.data(), c.text.size());
      if (!text) return hap_outOfMemory;
      if (formatter == scpi_fmtString)
        r.string = reinterpret_cast<char*>(text);
      else
        r.block = Kpx_Block{static_cast<Kpx_Int32>(c.text.size()), text};
      return 0;
    }
    case Cell::kBytes:
    case Cell::kReals: {
      // Reals are handed over as their raw bytes in the machine's own order, so three reals give a
      // block of 24 bytes.
      const void* data = c.kind == Cell::kBytes ? static_cast<const void*>(c.bytes.data()) : c.reals.data();
      const size_t n = c.kind == Cell::kBytes ? c.bytes.size() : c.reals.size() * sizeof(double);
      uint8_t* block = copy(data, n);
      if (!block) return hap_outOfMemory;
      r.block = Kpx_Block{static_cast<Kpx_Int32>(n), block};
      return 0;
    }
    // A response without a kind leaves the result as it was and counts as success.
    default: return 0;
  }
}

// The status commands on the session's reporter.
Kpx_Happening Status(Shr_HappeningReporter& reporter, const Se_CallRecord& call, Kpx_Value* const* results) {
  const int32_t fcod = call.opcode->fcod;
  // The range test needs the STATus command numbers from kStatEvent to kStatNtr to be contiguous;
  // Local tests the same range.
  const bool isStatus = fcod >= kStatEvent && fcod <= kStatNtr;
  // STATus commands name their register by the first level value of the header. *ESE and *ESR?
  // mean the standard event register, and the remaining *SRE and *STB? mean the status byte.
  const uint16_t index = isStatus                         ? static_cast<uint16_t>(call.subop->levelValues[0])
                         : (fcod == kEse || fcod == kEsr) ? uint16_t{shr_regStandardEvent}
                                                          : uint16_t{shr_regStatusByte};
  const Shr_RegisterDescriptor* reg = Shr_ProgramRegister(index);
  if (!call.query) {
    // Keeps the low 16 bits: 65535 sets every bit, while 65536 becomes 0.
    const auto mask = static_cast<uint16_t>(call.params[0]->int32);
    if (fcod == kStatPtr) return reporter.SetPositiveFilter(reg, mask);
    if (fcod == kStatNtr) return reporter.SetNegativeFilter(reg, mask);
    // Reached by STATus enable, *ESE and *SRE alike; the register chosen above is what tells them
    // apart.
    return reporter.SetEnable(reg, mask);
  }
  uint16_t value = 0;
  Kpx_Happening h = 0;
  // The tests from here on exclude each other, so a query makes at most one call to the reporter.
  // *STB? takes the same path as the event registers.
  if (fcod == kStatEvent || fcod == kEsr || fcod == kStb) h = reporter.ReadEvent(reg, &value);
  if (fcod == kStatCondition) h = reporter.GetCondition(reg, &value);
  if (fcod == kStatEnable || fcod == kEse || fcod == kSre) h = reporter.GetEnable(reg, &value);
  if (fcod == kStatPtr) h = reporter.GetPositiveFilter(reg, &value);
  if (fcod == kStatNtr) h = reporter.GetNegativeFilter(reg, &value);
  results[0]->int32 = value;
  return h;
}

// *OPC, *OPC? and *WAI as the program's handlers run them: with session
// sync on (and not for the STRING port) through the gate.
Kpx_Happening OperationComplete(Scpi_Parser* parser, Shr_HappeningReporter& reporter, const Se_CallRecord& call,
                                Kpx_Value* const* results) {
  const bool sync = ScpiGateHolds(parser);
  const int32_t fcod = call.opcode->fcod;
  // *OPC as a command doesn't wait: it arms the gate, or without sync reports completion at once.
  if (fcod == kOpc && !call.query) {
    if (sync)
      ScpiGateArm(parser);
    else
      reporter.Report(shr_hapOperationComplete);
    return 0;
  }
  // *OPC? and *WAI wait here. A happening from the wait is returned before the 1 is stored, so an
  // aborted *OPC? stores no answer.
  if (sync)
    if (Kpx_Happening h = ScpiOpcWait(parser)) return h;
  if (call.query) results[0]->int32 = 1;
  return 0;
}

Kpx_Happening Local(Scpi_Parser* parser, Kpx_Module* const* ports, const Se_CallRecord& call,
                    Kpx_Value* const* results, bool* handled) {
  *handled = true;
  auto* reporter = dynamic_cast<Shr_HappeningReporter*>(ports[6]);  // "scpiHr"
  auto* evaluator = dynamic_cast<Semeval*>(ports[LanguageDescriptor().slots.self]);
  const int32_t fcod = call.opcode->fcod;
  // The handled flag is already true here, so without these two modules Bridge returns this
  // happening for tree commands too, unless a custom handler took the command first.
  if (!reporter || !evaluator) return hap_notSupported;
  if ((fcod >= kStatEvent && fcod <= kStatNtr) || fcod == kEse || fcod == kEsr || fcod == kSre || fcod == kStb)
    return Status(*reporter, call, results);
  switch (fcod) {
    case kCls: reporter->ClearStatus(); return 0;
    case kOpc:
    case kWai: return OperationComplete(parser, *reporter, call, results);
    case kTestPost: {
      // A parser that belongs to no port broadcasts nothing, and the command still succeeds.
      if (ScpiPort* port = ScpiPort::Of(parser)) port->Sessions().Notify(call.params[0]->int32);
      return 0;
    }
    case kSystLanControl: {
      // Copied under the lock and called outside it, so the query may take its time or replace
      // itself.
      std::function<int32_t(Scpi_Parser*)> query;
      {
        std::scoped_lock guard(TheHandlers().mutex);
        query = TheHandlers().controlPort;
      }
      results[0]->int32 = query ? query(parser) : 0;
      return 0;
    }
    case kSystErrorNext: {
      char text[256];
      int16_t number = 0;
      reporter->NextError(sizeof text, &number, text);
      // The text sits in a local array that ends with this call, while the result keeps only a
      // pointer, so it is copied to the parser's scratch memory with its terminator.
      auto* copy = static_cast<char*>(parser->AllocateScratch(std::strlen(text) + 1));
      if (!copy) return hap_outOfMemory;
      std::strcpy(copy, text);
      results[0]->int32 = number;
      results[1]->string = copy;
      return 0;
    }
    // Clearing the flag tells Bridge to go on to the tree.
    default: *handled = false; return 0;
  }
}

Kpx_Happening Bridge(Kpx_Module*, Kpx_Module* const* ports, const Se_CallRecord* call, Kpx_Value* const* results) {
  auto* parser = static_cast<Scpi_Parser*>(ports[kScpiSlot]);
  const int32_t fcod = call->opcode->fcod;
  // A copy, so a handler replaced during the call still finishes on its old function.
  Handler custom;
  {
    std::scoped_lock guard(TheHandlers().mutex);
    if (fcod >= 0 && fcod < kFcodCount) custom = TheHandlers().byFcod[static_cast<size_t>(fcod)];
  }
  // Custom handlers come first and can therefore replace the status and gate commands as well as
  // the tree's.
  if (custom) return custom(parser, *call, results);
  bool handled = false;
  const Kpx_Happening local = Local(parser, ports, *call, results, &handled);
  if (handled) return local;

  const Route* route = RouteOf(fcod);
  std::vector<Cell> params;
  // Omitted parameters are left out rather than sent as blanks: of three parameters with the
  // second omitted, the tree gets two. Without a route the loop doesn't run.
  for (uint16_t i = 0; route && i < call->paramCount; ++i)
    if (call->params[i]->kind != kpx_kindOmitted) params.push_back(ParamCell(*call->params[i], route->param));
  Cell response;
  // Has to be set before RunOnTree, which picks the extraction by this kind.
  response.kind = route ? route->response : Cell::kNone;
  const int status = RunOnTree(route ? route->header : FcodName(fcod), call->query != 0, parser, params, response);
  // The tree's negative status is cut to its low 16 bits: -113 becomes 0xFF8F before the cast.
  if (status != 0) return static_cast<Kpx_Happening>(status & 0xFFFF);
  if (call->query && results && results[0]) return StoreResponse(parser, *call, response, *results[0]);
  return 0;
}

}  // namespace

ScpiPortLanguage PortLanguage() {
  // The hook is what brings the language's commands to Bridge, so it is installed before the
  // language is handed out.
  SetCommandHook(&Bridge);
  ScpiPortLanguage language;
  language.commandTable = &LanguageDescriptor();
  language.units = &UnitDescriptor();
  language.commands = &CommandDescriptor();
  language.common = &CommonDescriptor();
  return language;
}

void SetHandler(int32_t fcod, Handler handler) {
  std::scoped_lock guard(TheHandlers().mutex);
  // Numbers outside the table are ignored without an error.
  if (fcod >= 0 && fcod < kFcodCount) TheHandlers().byFcod[static_cast<size_t>(fcod)] = std::move(handler);
}

// Empties the command handlers and the control port query together; calls already running keep
// their own copies.
void ClearHandlers() {
  std::scoped_lock guard(TheHandlers().mutex);
  TheHandlers().byFcod.fill(nullptr);
  TheHandlers().controlPort = nullptr;
}

void SetControlPortQuery(std::function<int32_t(Scpi_Parser* parser)> query) {
  std::scoped_lock guard(TheHandlers().mutex);
  TheHandlers().controlPort = std::move(query);
}

}  // namespace port_test
