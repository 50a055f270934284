/*
 * Runs SCPI messages through a real parser over memory buffers and keeps the calls, output and
 * errors for a test to check. KpxSession creates the modules, connects them by name and stores its
 * TestHandlers as the evaluator's user value. During a run, CommandEntry finds those handlers
 * through the ports array, and TestHandlers::Run records the call and passes it to a replacement
 * handler or to the built-in behaviour. Built-in commands without special treatment store their
 * parameters, and the matching query echoes them. RecordingDriver sits between the parser and the
 * string driver, and counts service requests. The command hook is shared by the whole process, the
 * rest belongs to one session.
 */
#include "kpx_session.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "kpx/blocks.h"
#include "kpx/dataformat.h"
#include "kpx/language.h"
#include "kpx/listbuilder.h"
#include "kpx/memmgr.h"
#include "kpx/parser.h"
#include "kpx/portdriver.h"
#include "kpx/rlock.h"
#include "kpx/scum.h"
#include "kpx/semeval.h"
#include "kpx/shr.h"
#include "kpx/shr_catalogue.h"
#include "kpx/strdrv.h"

namespace kpx_test {
namespace {

std::string FormatNumber(const Kpx_Value& v) {
  char text[40];
  switch (v.numType) {
    case kpx_float64: std::snprintf(text, sizeof text, "%.15g", v.float64); break;
    case kpx_float32: std::snprintf(text, sizeof text, "%.7g", static_cast<double>(v.float32)); break;
    case kpx_int8: std::snprintf(text, sizeof text, "%d", v.int8); break;
    case kpx_int16: std::snprintf(text, sizeof text, "%d", v.int16); break;
    case kpx_int32: std::snprintf(text, sizeof text, "%d", v.int32); break;
    case kpx_uint8: std::snprintf(text, sizeof text, "%u", v.uint8); break;
    case kpx_uint16: std::snprintf(text, sizeof text, "%u", v.uint16); break;
    case kpx_uint32: std::snprintf(text, sizeof text, "%u", v.uint32); break;
    default: std::snprintf(text, sizeof text, "type%d", v.numType);
  }
  return text;
}

std::string FormatList(const Lp_List& list) {
  std::string text = "[";
  // `at` is a byte offset, so 0 marks the first element, which gets no comma. A tail shorter than
  // 8 bytes is ignored: 20 bytes give two elements. The element type is part of the loop
  // condition, so a list of another type prints as "[]".
  for (uint32_t at = 0; at + 8 <= list.byteCount && list.elemType == kpx_float64; at += 8) {
    double d;
    // Copied out because the buffer need not be aligned for a double.
    std::memcpy(&d, list.buffer + at, 8);
    char item[32];
    std::snprintf(item, sizeof item, "%s%.15g", at ? "," : "", d);
    text += item;
  }
  return text + "]";
}

// A parameter as the call record shows it.
std::string FormatParam(const Kpx_Value& v) {
  // The quotes, "#" and angle brackets keep kinds apart that could otherwise print alike, such as
  // the string 'ON' and the boolean ON. Texts and blocks are taken by their length and not up to a
  // terminator, so embedded zero bytes survive.
  switch (v.kind) {
    case kpx_kindOmitted: return "-";
    case kpx_kindNumber: return FormatNumber(v);
    case kpx_kindMin: return "MIN";
    case kpx_kindMax: return "MAX";
    case kpx_kindDefault: return "DEF";
    case kpx_kindStep: return v.step > 0 ? "UP" : "DOWN";
    case kpx_kindCharData: return "#" + std::to_string(v.genericEnum);
    case kpx_kindBoolean: return v.boolean ? "ON" : "OFF";
    case kpx_kindString: return "'" + std::string(v.text.ptr, static_cast<size_t>(v.text.length)) + "'";
    case kpx_kindCharText: return std::string(v.text.ptr, static_cast<size_t>(v.text.length));
    case kpx_kindBlock:
      return "<" + std::string(reinterpret_cast<const char*>(v.block.blockPtr), static_cast<size_t>(v.block.count)) + ">";
    case kpx_kindList: return FormatList(v.list);
    default: return "?";
  }
}

std::string FormatCall(const Se_SubopcodeInfo& unit, bool endOfMessage) {
  // A query with levels 2 and 3, parameters 1 and 5 and the end-of-message flag gives the name
  // followed by "?{2,3} 1,5 <EOM>".
  std::string text = FcodName(unit.opcode->fcod);
  if (unit.query) text += "?";
  if (unit.levelCount) {
    text += "{";
    for (uint16_t i = 0; i < unit.levelCount; ++i) text += (i ? "," : "") + std::to_string(unit.levelValues[i]);
    text += "}";
  }
  for (uint16_t i = 0; i < unit.paramCount; ++i) text += (i ? "," : " ") + FormatParam(*unit.params[i]);
  if (endOfMessage) text += " <EOM>";
  return text;
}


// The host of a session's handlers: the evaluator's user value.
TestHandlers* HostOf(Kpx_Module* const* ports) {
  // The casts are unchecked: the self slot must hold the evaluator, and its user value must be a
  // TestHandlers or null. The KpxSession constructor sets that value.
  auto* evaluator = static_cast<Semeval*>(ports[LanguageDescriptor().slots.self]);
  return static_cast<TestHandlers*>(evaluator->UserValue());
}

}  // namespace

namespace {
// Atomic because sessions may run on different threads while they share this one hook.
std::atomic<Se_Handler> g_commandHook{nullptr};
}  // namespace

void SetCommandHook(Se_Handler hook) { g_commandHook = hook; }

// A session's own handlers come first; the hook serves evaluators whose user value is null. With
// neither, the command reports that it is not supported.
Kpx_Happening CommandEntry(Kpx_Module* istate, Kpx_Module* const* ports, const Se_CallRecord* call,
                           Kpx_Value* const* results) {
  if (TestHandlers* host = HostOf(ports)) return host->Run(*call, results, ports);
  // Loaded once, so the pointer that is tested is the one that is called, even if another thread
  // replaces the hook in between.
  const Se_Handler hook = g_commandHook.load();
  return hook ? hook(istate, ports, call, results) : hap_notSupported;
}

// ---- Handlers ------------------------------------------------------------------

// What the last command of an FCOD set.
struct TestHandlers::Stored {
  bool set = false;
  // These are shallow copies: their text, block and list pointers still refer to the call's data
  // and must not be followed later. The two vectors below own the contents, and the three share
  // the parameter index.
  std::vector<Kpx_Value> values;
  std::vector<std::string> bytes;  // texts and blocks
  std::vector<std::vector<double>> lists;
};

TestHandlers::TestHandlers(Scpi_Parser& parser, Shr_HappeningReporter& reporter)
    : parser_(parser), reporter_(reporter), handlers_(kFcodCount), stored_(kFcodCount) {}

// Defined here because Stored is incomplete in the header, and destroying the vector needs the
// full type.
TestHandlers::~TestHandlers() = default;

// An FCOD out of range makes at() throw; -1 becomes a huge index. Setting an empty handler brings
// the built-in behaviour back.
void TestHandlers::SetHandler(int32_t fcod, Handler handler) { handlers_.at(static_cast<size_t>(fcod)) = std::move(handler); }

// Keeps the flag for the record that Run writes next. A null opcode is a unit without a command,
// which is counted here.
void TestHandlers::Starting(const Se_OpcodeRecord* opcode, bool endOfMessage) {
  endOfMessage_ = endOfMessage;
  if (!opcode) ++endOfMessageUnits;
}

Kpx_Happening TestHandlers::Run(const Se_CallRecord& call, Kpx_Value* const* results, Kpx_Module* const* ports) {
  lastPorts = ports;
  // The call is recorded before the range check, so a refused FCOD still shows up in `calls`. The
  // check must stay ahead of the two vector lookups below it.
  const Se_SubopcodeInfo& unit = *call.subop;
  const int32_t fcod = call.opcode->fcod;
  if (record) calls.push_back(FormatCall(unit, endOfMessage_));
  if (fcod < 0 || fcod >= kFcodCount) return hap_badArgument;
  // One slot serves both the command and the query of an FCOD, so a replacement has to look at
  // unit.query itself. It also bypasses Store, so nothing is kept for a later echo.
  if (handlers_[static_cast<size_t>(fcod)]) return handlers_[static_cast<size_t>(fcod)](unit, results);
  return Builtin(unit, results);
}

char* TestHandlers::ScratchCopy(std::string_view text) {
  // The memory comes from the parser's scratch space and is not freed here. One extra byte holds
  // the terminator; a failed allocation gives null.
  auto* copy = static_cast<char*>(parser_.AllocateScratch(text.size() + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

// The common commands and STATus leaves, on the session's reporter.
Kpx_Happening TestHandlers::Status(const Se_SubopcodeInfo& unit, Kpx_Value* const* results) {
  const int32_t fcod = unit.opcode->fcod;
  // The STATus leaves take their register from the first level value. The common commands have a
  // fixed one: standard event for kEse and kEsr, the status byte for the others.
  const bool isStatus = fcod >= kStatEvent && fcod <= kStatNtr;
  const uint16_t index = isStatus                         ? static_cast<uint16_t>(unit.levelValues[0])
                         : (fcod == kEse || fcod == kEsr) ? uint16_t{shr_regStandardEvent}
                                                          : uint16_t{shr_regStatusByte};
  const Shr_RegisterDescriptor* reg = Shr_ProgramRegister(index);
  uint16_t value = 0;
  Kpx_Happening h = hap_success;
  if (!unit.query) {
    // Keeps the low 16 bits of the parameter: 65537 becomes 1.
    const auto mask = static_cast<uint16_t>(unit.params[0]->int32);
    if (fcod == kStatPtr) return reporter_.SetPositiveFilter(reg, mask);
    if (fcod == kStatNtr) return reporter_.SetNegativeFilter(reg, mask);
    // Whatever is not a transition filter sets the enable mask, which covers kStatEnable, kEse and
    // kSre.
    return reporter_.SetEnable(reg, mask);
  }
  // The conditions exclude one another, so at most one read happens. An FCOD matching none of them
  // answers 0 with success.
  if (fcod == kStatEvent || fcod == kEsr || fcod == kStb) h = reporter_.ReadEvent(reg, &value);
  if (fcod == kStatCondition) h = reporter_.GetCondition(reg, &value);
  if (fcod == kStatEnable || fcod == kEse || fcod == kSre) h = reporter_.GetEnable(reg, &value);
  if (fcod == kStatPtr) h = reporter_.GetPositiveFilter(reg, &value);
  if (fcod == kStatNtr) h = reporter_.GetNegativeFilter(reg, &value);
  results[0]->int32 = value;
  return h;
}

Kpx_Happening TestHandlers::Builtin(const Se_SubopcodeInfo& unit, Kpx_Value* const* results) {
  const int32_t fcod = unit.opcode->fcod;
  // The range test relies on the STATus codes lying together between kStatEvent and kStatNtr.
  if ((fcod >= kStatEvent && fcod <= kStatNtr) || fcod == kEse || fcod == kEsr || fcod == kSre || fcod == kStb)
    return Status(unit, results);
  if (!unit.query) {
    switch (fcod) {
      case kTrg: return hap_runTrigger;
      case kTestQuit: return hap_endLoop;
      case kTestFail: return 30113;
      case kCls: reporter_.ClearStatus(); return 0;
      case kTestPost: reporter_.Report(static_cast<Kpx_Happening>(unit.params[0]->int32)); return 0;
      // The format commands change the library's own setting and are not stored; their queries
      // below read that setting back instead of echoing a parameter.
      case kFormData: ScpiSetDataFormat(unit.params[0]->genericEnum); return 0;
      case kFormBorder: ScpiSetByteOrder(static_cast<uint8_t>(unit.params[0]->genericEnum)); return 0;
      // Commands with no case of their own are remembered here, which is what lets Echo answer
      // their queries.
      default: Store(unit); return 0;
    }
  }
  switch (fcod) {
    case kSystErrorNext: {
      char text[256];
      int16_t number = 0;
      reporter_.NextError(sizeof text, &number, text);
      results[0]->int32 = number;
      // Copied to scratch because `text` ends with this function while the result is still to be
      // written out.
      results[1]->string = ScratchCopy(text);
      return results[1]->string ? 0 : hap_outOfMemory;
    }
    case kSystVersion:
      results[0]->string = ScratchCopy("1999.0");
      return 0;
    case kIdn: {
      char* text = ScratchCopy("TORVA,SSA-TEST,0,1.00");
      results[0]->block = Kpx_Block{static_cast<Kpx_Int32>(std::strlen(text)), reinterpret_cast<uint8_t*>(text)};
      return 0;
    }
    case kOpc:
      results[0]->int32 = 1;
      return 0;
    case kCalcMarkerY:
      // Puts both level values into one number so that a test can check each: levels 2 and 3 give
      // 2003.
      results[0]->float64 = 1000.0 * unit.levelValues[0] + unit.levelValues[1];
      return 0;
    case kTestFail:
      // The parameter, when given, is the happening to return; otherwise an
      // enumeration code that has no mnemonic.
      if (unit.paramCount && unit.params[0]->kind == kpx_kindNumber) return static_cast<Kpx_Happening>(unit.params[0]->float64);
      results[0]->genericEnum = 7;
      return 0;
    case kTestResponse:
      // One result of each of five types, in the order the query declares them. The string
      // contains quotes, so the output also shows how they are written.
      results[0]->float64 = 1.5;
      results[1]->int32 = -42;
      results[2]->boolean = 1;
      results[3]->genericEnum = 1;
      results[4]->string = ScratchCopy("say \"hi\"");
      return 0;
    case kFormData: {
      int32_t format = 0;
      // Either output may be null, so this asks for the format alone and the next case for the
      // byte order alone.
      ScpiGetDataFormat(&format, nullptr);
      results[0]->genericEnum = format;
      return 0;
    }
    case kFormBorder: {
      uint8_t swapped = 0;
      ScpiGetDataFormat(nullptr, &swapped);
      results[0]->genericEnum = swapped;
      return 0;
    }
    default:
      return Echo(unit, results);
  }
}

void TestHandlers::Store(const Se_SubopcodeInfo& unit) {
  Stored& s = stored_[static_cast<size_t>(unit.opcode->fcod)];
  s.set = true;
  // Resizing to the new count drops values from an earlier, longer command, so the echo follows
  // the last command and not a mix.
  s.values.resize(unit.paramCount);
  s.bytes.resize(unit.paramCount);
  s.lists.resize(unit.paramCount);
  for (uint16_t i = 0; i < unit.paramCount; ++i) {
    const Kpx_Value& v = *unit.params[i];
    // Safe to keep for the kind and the plain fields; contents behind pointers are copied
    // separately below, because they belong to the call.
    s.values[i] = v;
    if (v.kind == kpx_kindString || v.kind == kpx_kindCharText)
      s.bytes[i].assign(v.text.ptr, static_cast<size_t>(v.text.length));
    if (v.kind == kpx_kindBlock)
      s.bytes[i].assign(reinterpret_cast<const char*>(v.block.blockPtr), static_cast<size_t>(v.block.count));
    if (v.kind == kpx_kindList) {
      // Counts elements as doubles, so 24 bytes become three. The list must hold float64 elements.
      s.lists[i].resize(v.list.byteCount / 8);
      std::memcpy(s.lists[i].data(), v.list.buffer, s.lists[i].size() * 8);
    }
  }
}

// Answers a query with the values its command last set. A real list
// (TEST:RLISt, either form) is answered as a block of doubles, a large
// block (TEST:LBLock) from a response block of the port.
Kpx_Happening TestHandlers::Echo(const Se_SubopcodeInfo& unit, Kpx_Value* const* results) {
  const int32_t fcod = unit.opcode->fcod;
  const Stored& s = stored_[static_cast<size_t>(fcod)];
  // `results` ends with a null pointer and may itself be null, in which case there is nothing to
  // fill.
  for (size_t i = 0; results && results[i]; ++i) {
    // A query before any command, or with more results than the command had parameters, leaves the
    // extra results as they came in and still succeeds.
    if (!s.set || i >= s.values.size()) continue;
    const Kpx_Value& v = s.values[i];
    Kpx_Value& r = *results[i];
    if (fcod == kTestRealList) {
      // Three list elements make 24 bytes, while a block is answered with the bytes it arrived
      // with. The 8 extra bytes in the allocation keep the request above zero for an empty list
      // and are not counted in the result.
      const size_t bytes = v.kind == kpx_kindList ? s.lists[i].size() * 8 : s.bytes[i].size();
      auto* copy = static_cast<uint8_t*>(parser_.AllocateScratch(bytes + 8));
      if (!copy) return hap_outOfMemory;
      std::memcpy(copy, v.kind == kpx_kindList ? static_cast<const void*>(s.lists[i].data()) : s.bytes[i].data(), bytes);
      r.block = Kpx_Block{static_cast<Kpx_Int32>(bytes), copy};
      continue;
    }
    if (fcod == kTestLargeBlock) {
      // Allocated through the parser's response block pool instead of scratch, which is the path
      // this command exists to exercise.
      auto* copy = static_cast<uint8_t*>(allocLargeBlock(&parser_, s.bytes[i].size()));
      if (!copy) return hap_outOfMemory;
      std::memcpy(copy, s.bytes[i].data(), s.bytes[i].size());
      r.block = Kpx_Block{static_cast<Kpx_Int32>(s.bytes[i].size()), copy};
      continue;
    }
    // The kind of the stored value decides what is filled in, not the type of the result.
    switch (v.kind) {
      case kpx_kindString:
      case kpx_kindCharText:
        r.string = ScratchCopy(s.bytes[i]);
        break;
      case kpx_kindBlock:
        r.block = Kpx_Block{static_cast<Kpx_Int32>(s.bytes[i].size()), reinterpret_cast<uint8_t*>(ScratchCopy(s.bytes[i]))};
        break;
      case kpx_kindList: {
        // Looks the builder up through the parser's connection, as a handler would, so it depends
        // on the session having connected "listBuilderHandle". A missing or different module gives
        // null and the query is refused.
        auto* builder = dynamic_cast<Lp_ListBuilder*>(parser_.Get("listBuilderHandle"));
        if (!builder || builder->Begin(kpx_float64, &r.list) != 0) return hap_notSupported;
        for (double d : s.lists[i]) {
          Kpx_Value element{};
          element.kind = kpx_kindNumber;
          element.numType = kpx_float64;
          element.float64 = d;
          builder->Append(&r.list, element);
        }
        break;
      }
      default:
        // Copies the whole number field without asking which member is in use. numType is not
        // copied, so the result is read with its own type. The enumeration and the boolean are set
        // separately below.
        std::memcpy(&r.int8, &v.int8, sizeof(Kpx_Decimal));  // the number field, whatever its type
        if (v.kind == kpx_kindCharData) r.genericEnum = v.genericEnum;
        if (v.kind == kpx_kindBoolean) r.boolean = v.boolean;
    }
  }
  return 0;
}

// ---- Recording driver ------------------------------------------------------------

RecordingDriver::RecordingDriver(Kpx_MemMgr& mm, Kpx_Ptr<Kpx_StringDriver> inner) : mm_(mm), inner_(std::move(inner)) {
  // The callback keeps a raw pointer to this object, so the driver must stay at its address.
  statusByte.SetRequestFunction([](void* self) { ++static_cast<RecordingDriver*>(self)->serviceRequests; }, this);
}

RecordingDriver::~RecordingDriver() = default;

void RecordingDriver::Destroy() {
  // The reference is copied first because mm_ is a member and may not be read once the destructor
  // has run. The memory goes back to the manager that Kpx_New took it from.
  Kpx_MemMgr& mm = mm_;
  this->~RecordingDriver();
  Kpx_Release(mm, this);
}

Kpx_Happening RecordingDriver::Open() { return inner_->Open(); }
Kpx_Happening RecordingDriver::Close() { return inner_->Close(); }
Kpx_Code RecordingDriver::ReadCode() { return inner_->ReadCode(); }
void RecordingDriver::PushBackCode() { inner_->PushBackCode(); }
size_t RecordingDriver::ReadBlock(uint8_t* buffer, size_t n) { return inner_->ReadBlock(buffer, n); }
Kpx_Happening RecordingDriver::WriteCode(Kpx_Code code) { return inner_->WriteCode(code); }
Kpx_Happening RecordingDriver::WriteBlock(const uint8_t* data, size_t n) { return inner_->WriteBlock(data, n); }
Kpx_Happening RecordingDriver::WriteBlock2(const uint8_t* data, size_t n) { return inner_->WriteBlock2(data, n); }
Kpx_Happening RecordingDriver::Call(CallFunction function, void* user) { return inner_->Call(function, user); }
Kpx_Happening RecordingDriver::Flush() { return inner_->Flush(); }
int32_t RecordingDriver::Status(uint32_t item) {
  // One item is answered from the test's setting; the others reach the string driver.
  return item == kpx_statusNewlineIsEnd ? newlineIsEnd : inner_->Status(item);
}

Kpx_Happening RecordingDriver::Control(uint32_t item) {
  // Items past the reserved capacity are dropped, so the vector needs a reserve before use:
  // without one its capacity is 0 and nothing is recorded. Clearing it between runs keeps the
  // capacity. Control calls are not passed on to the inner driver.
  if (controls.size() < controls.capacity()) controls.push_back(item);  // no allocation while measured
  return item == kpx_controlMessageDone ? messageDoneResult : 0;
}

// ---- Session ----------------------------------------------------------------------

KpxSession::KpxSession(Kpx_MemMgr* mm)
    : ownMm_(mm ? nullptr : Kpx_MemMgr::Create()), mm_(mm ? mm : ownMm_.get()), output_(65536) {
  // ownMm_ stays empty when a manager was passed in. It must remain declared before mm_, whose
  // initializer reads it.
  Kpx_MemMgr& m = *mm_;
  rlock_ = Rlock_Module::Create(m, &rlock_defaultDescriptor);
  reporter_ = Shr_HappeningReporter::Create(m, &Shr_ProgramDescriptor());
  evaluator_ = Semeval::Create(m, &LanguageDescriptor());
  scum_ = Scum_UnitManager::Create(m, &UnitDescriptor());
  parser_ = Scpi_Parser::Create(m, 65536);
  language_ = Scpi_Language::Create(m, &CommandDescriptor(), &CommonDescriptor());
  lists_ = Lp_ListBuilder::Create(m);
  driver_.reset(Kpx_New<RecordingDriver>(m, m, Kpx_StringDriver::Create(m)));
  handlers_ = std::make_unique<TestHandlers>(*parser_, *reporter_);
  // Control and the PMTNotify callback append within capacity and never grow their vectors, so
  // without these two reserves both would stay empty.
  driver_->controls.reserve(4096);
  messageEnds.reserve(4096);

  evaluator_->Connect("rlock", rlock_.get());
  evaluator_->Connect("hapreporter", reporter_.get());
  evaluator_->Connect("scpiHr", reporter_.get());
  // The evaluator is connected to itself because command handlers reach it through the ports
  // array, and HostOf depends on that.
  evaluator_->Connect("se", evaluator_.get());
  evaluator_->Connect("scpi", parser_.get());
  evaluator_->SetName("TEST");
  // A raw pointer, as is the one given to "startFcode" below, so the evaluator must not run once
  // the handlers are gone.
  evaluator_->SetUserValue(handlers_.get());
  evaluator_->RegisterFunction(
      "startFcode",
      [](void* user, Semeval*, const Se_OpcodeRecord* opcode, bool, bool endOfMessage, bool, Kpx_Happening) {
        static_cast<TestHandlers*>(user)->Starting(opcode, endOfMessage);
      },
      handlers_.get());
  parser_->Connect("semeval", evaluator_.get());
  parser_->Connect("hapreporter", reporter_.get());
  parser_->Connect("scpiHapreporter", reporter_.get());
  parser_->Connect("scum", scum_.get());
  parser_->Connect("languageHandle", language_.get());
  parser_->Connect("listBuilderHandle", lists_.get());
  // One driver serves both directions, and the reporter gets it too, so that status bits set by
  // errors land in the driver's status byte.
  parser_->Connect("inStream", driver_.get());
  parser_->Connect("outStream", driver_.get());
  reporter_->Connect("stream", driver_.get());
  pool_ = std::make_unique<Scpi_ResponseBlockPool>(parser_.get());
  parser_->RegisterFunction(
      "PMTNotify",
      [](const Scpi_EvalRecord*, Kpx_Happening h, void* user) -> Kpx_Happening {
        auto* self = static_cast<KpxSession*>(user);
        // Keeps within the reserved capacity, like the control record, so that a measured run
        // allocates nothing here.
        if (self->messageEnds.size() < self->messageEnds.capacity()) self->messageEnds.push_back(h);
        return self->notifyResult;
      },
      this);
  parser_->RegisterFunction(
      "DCASNotify", [](const Scpi_EvalRecord*, void* user) { ++static_cast<KpxSession*>(user)->deviceClears; }, this);
}

KpxSession::~KpxSession() {
  // The pool and the handlers both refer to the parser, so they go while it still exists.
  pool_.reset();
  handlers_.reset();
  // The modules go in reverse order of their members.
}

std::string KpxSession::Send(std::string_view message) {
  input_.clear();
  // Going through unsigned char keeps high bytes positive: 0xE9 becomes the cell 0x00E9, where a
  // signed char would give 0xFFE9.
  for (unsigned char c : message) input_.push_back(c);
  input_.push_back(kpx_codeNewlineEnd);
  return SendCells(input_);
}

void KpxSession::Run(const std::u16string& cells) {
  Kpx_StringDriver& inner = driver_->Inner();
  // The driver is given pointers into `cells` and output_, so neither may change or go away until
  // the parser returns.
  inner.SetInput(cells.data(), cells.size());
  inner.SetOutput(output_.data(), output_.size());
  // Reset first because the parser reports through this pointer, and a value from the previous run
  // must not remain. The return value is kept apart in runStatus.
  runResult = 0;
  runStatus = parser_->Run(&runResult);
  // Replaces the previous output and reuses its storage.
  raw_.assign(output_.data(), inner.OutputCount());
}

std::string KpxSession::SendCells(const std::u16string& cells) {
  Run(cells);
  std::string text;
  for (char16_t c : raw_) {
    // Tested on the full cell, before the upper byte is cut off. A plain line feed cell also
    // becomes "\n", so a test that cares about END has to look at RawOutput().
    if (c == kpx_codeOutNewlineEnd)
      text += '\n';
    else
      text += static_cast<char>(c & 0xFF);
  }
  return text;
}

std::vector<std::string> KpxSession::Errors() {
  std::vector<std::string> errors;
  // Takes entries from the same queue that the kSystErrorNext query reads, so an error returned by
  // one is no longer there for the other.
  while (reporter_->ErrorCount() > 0) {
    char text[256];
    int16_t number = 0;
    reporter_->NextError(sizeof text, &number, text);
    errors.push_back(std::to_string(number) + ",\"" + text + "\"");
  }
  return errors;
}

}  // namespace kpx_test
