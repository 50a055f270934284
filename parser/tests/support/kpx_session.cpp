#include "kpx_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kpx/language.h"
#include "kpx/listbuilder.h"
#include "kpx/memmgr.h"
#include "kpx/parser.h"
#include "kpx/scum.h"
#include "kpx/strdrv.h"

namespace kpx_test {
namespace {

struct CatalogueRow {
  Kpx_Happening happening;
  int16_t number;
  const char* text;
};

// The library's happenings with the SCPI errors they queue.
constexpr CatalogueRow kCatalogue[] = {
    {-88, -321, "Out of memory"},
    {-84, -310, "System error"},
    {-83, -310, "System error"},
    {-82, -310, "System error"},
    {-81, -310, "System error"},
    {-80, -310, "System error"},
    {-78, -310, "System error"},
    {-67, -120, "Numeric data error"},
    {-66, -272, "Macro execution error"},
    {-65, -104, "Data type error"},
    {-64, -100, "Command error"},
    {-59, -114, "Header suffix out of range"},
    {-58, -123, "Exponent too large"},
    {-57, -224, "Illegal parameter value"},
    {-56, -310, "System error"},
    {-54, -105, "GET not allowed"},
    {-53, -134, "Suffix too long"},
    {-52, -223, "Too much data"},
    {-50, -178, "Expression data not allowed"},
    {-49, -168, "Block data not allowed"},
    {-48, -158, "String data not allowed"},
    {-47, -148, "Character data not allowed"},
    {-46, -128, "Numeric data not allowed"},
    {-45, -222, "Data out of range"},
    {-43, -103, "Invalid separator"},
    {-42, -276, "Macro recursion error"},
    {-41, -183, "Invalid inside macro definition"},
    {-40, -310, "System error"},
    {-39, -101, "Invalid character"},
    {-38, -108, "Parameter not allowed"},
    {-37, -109, "Missing parameter"},
    {-36, -278, "Macro header not found"},
    {-35, -273, "Illegal macro label"},
    {-34, -277, "Macro redefinition not allowed"},
    {-33, -113, "Undefined header"},
    {-32, -113, "Undefined header"},
    {-31, -131, "Invalid suffix"},
    {-30, -181, "Invalid outside macro definition"},
    {-28, -310, "System error"},
    {-27, -224, "Illegal parameter value"},
    {-26, -171, "Invalid expression"},
    {-25, -171, "Invalid expression"},
    {-24, -170, "Expression error"},
    {-23, -124, "Too many digits"},
    {-22, -150, "String data error"},
    {-21, -151, "Invalid string data"},
    {-20, -121, "Invalid character in number"},
    {-19, -101, "Invalid character"},
    {-18, -161, "Invalid block data"},
    {-17, -121, "Invalid character in number"},
    {-16, -112, "Program mnemonic too long"},
    {-15, -440, "Query UNTERMINATED after indefinite response"},
    {-14, -430, "Query DEADLOCKED"},
    {-13, -410, "Query INTERRUPTED"},
    {-12, -420, "Query UNTERMINATED"},
    {-11, -222, "Data out of range"},
    {-10, -400, "Query error"},
    {-9, -138, "Suffix not allowed"},
    {-8, -200, "Execution error"},
    {-6, -102, "Syntax error"},
    {-5, -321, "Out of memory"},
};

constexpr CatalogueRow kApplication[] = {
    {30113, -113, "Undefined header"}, {30200, -200, "Execution error"}, {30222, -222, "Data out of range"}};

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
  for (uint32_t at = 0; at + 8 <= list.byteCount && list.elemType == kpx_float64; at += 8) {
    double d;
    std::memcpy(&d, list.buffer + at, 8);
    char item[32];
    std::snprintf(item, sizeof item, "%s%.15g", at ? "," : "", d);
    text += item;
  }
  return text + "]";
}

// A parameter as the call record shows it.
std::string FormatParam(const Kpx_Value& v) {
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

}  // namespace

ScpiError ErrorOf(Kpx_Happening h) {
  for (const CatalogueRow& row : kCatalogue)
    if (row.happening == h) return {row.number, row.text};
  for (const CatalogueRow& row : kApplication)
    if (row.happening == h) return {row.number, row.text};
  if (h > 0 && h < 1000) return {h, "Device-specific error"};
  return {};
}

// ---- Reporter ------------------------------------------------------------------

void TestReporter::Destroy() {
  Kpx_MemMgr& mm = mm_;
  this->~TestReporter();
  Kpx_Release(mm, this);
}

bool TestReporter::Report(Kpx_Happening h) {
  reported.push_back(h);
  const ScpiError e = ErrorOf(h);
  if (e.number != 0) queue.push_back({e.number, e.text});
  return false;
}

bool TestReporter::ReportTextV(Kpx_Happening h, const char* format, va_list args) {
  reported.push_back(h);
  const ScpiError e = ErrorOf(h);
  if (e.number == 0) return false;
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
  queue.push_back({e.number, std::string(e.text) + ";" + text});
  return false;
}

bool TestReporter::ReportCatalogueV(Kpx_Happening h, int, va_list) { return Report(h); }

bool TestReporter::IsCommandError(Kpx_Happening h) const {
  const ScpiError e = ErrorOf(h);
  return h < 0 && e.number <= -100 && e.number >= -199;
}

// ---- Evaluator -----------------------------------------------------------------

// What the last command of an FCOD set.
struct TestEvaluator::Stored {
  bool set = false;
  std::vector<Kpx_Value> values;
  std::vector<std::string> bytes;  // texts and blocks
  std::vector<std::vector<double>> lists;
};

TestEvaluator::TestEvaluator(Kpx_MemMgr& mm, TestReporter& reporter)
    : mm_(mm), reporter_(reporter), handlers_(kFcodCount), stored_(kFcodCount) {}

TestEvaluator::~TestEvaluator() = default;

void TestEvaluator::Destroy() {
  Kpx_MemMgr& mm = mm_;
  this->~TestEvaluator();
  Kpx_Release(mm, this);
}

void TestEvaluator::SetHandler(int32_t fcod, Handler handler) { handlers_.at(static_cast<size_t>(fcod)) = std::move(handler); }

Kpx_Happening TestEvaluator::Evaluate(const Se_SubopcodeInfo* unit, Kpx_Value* const* results, bool endOfMessage) {
  if (!unit || !unit->opcode) {
    ++endOfMessageUnits;
    return 0;
  }
  const int32_t fcod = unit->opcode->fcod;
  if (record) calls.push_back(FormatCall(*unit, endOfMessage));
  if (fcod < 0 || fcod >= kFcodCount) return hap_badArgument;
  if (handlers_[static_cast<size_t>(fcod)]) return handlers_[static_cast<size_t>(fcod)](*unit, results);
  return Builtin(*unit, results);
}

char* TestEvaluator::ScratchCopy(std::string_view text) {
  auto* copy = static_cast<char*>(parser_->AllocateScratch(text.size() + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

Kpx_Happening TestEvaluator::Builtin(const Se_SubopcodeInfo& unit, Kpx_Value* const* results) {
  const int32_t fcod = unit.opcode->fcod;
  if (!unit.query) {
    if (fcod == kTrg) return hap_runTrigger;
    if (fcod == kTestQuit) return hap_endLoop;
    if (fcod == kTestFail) return 30113;
    Store(unit);
    return 0;
  }
  switch (fcod) {
    case kSystErrorNext: {
      const TestReporter::Entry e = reporter_.queue.empty() ? TestReporter::Entry{0, "No error"} : reporter_.queue.front();
      if (!reporter_.queue.empty()) reporter_.queue.erase(reporter_.queue.begin());
      results[0]->int32 = e.number;
      results[1]->string = ScratchCopy(e.text);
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
      results[0]->float64 = 1000.0 * unit.levelValues[0] + unit.levelValues[1];
      return 0;
    case kTestFail:
      // The parameter, when given, is the happening to return; otherwise an
      // enumeration code that has no mnemonic.
      if (unit.paramCount && unit.params[0]->kind == kpx_kindNumber) return static_cast<Kpx_Happening>(unit.params[0]->float64);
      results[0]->genericEnum = 7;
      return 0;
    case kTestResponse:
      results[0]->float64 = 1.5;
      results[1]->int32 = -42;
      results[2]->boolean = 1;
      results[3]->genericEnum = 1;
      results[4]->string = ScratchCopy("say \"hi\"");
      return 0;
    default:
      return Echo(unit, results);
  }
}

void TestEvaluator::Store(const Se_SubopcodeInfo& unit) {
  Stored& s = stored_[static_cast<size_t>(unit.opcode->fcod)];
  s.set = true;
  s.values.resize(unit.paramCount);
  s.bytes.resize(unit.paramCount);
  s.lists.resize(unit.paramCount);
  for (uint16_t i = 0; i < unit.paramCount; ++i) {
    const Kpx_Value& v = *unit.params[i];
    s.values[i] = v;
    if (v.kind == kpx_kindString || v.kind == kpx_kindCharText)
      s.bytes[i].assign(v.text.ptr, static_cast<size_t>(v.text.length));
    if (v.kind == kpx_kindBlock)
      s.bytes[i].assign(reinterpret_cast<const char*>(v.block.blockPtr), static_cast<size_t>(v.block.count));
    if (v.kind == kpx_kindList) {
      s.lists[i].resize(v.list.byteCount / 8);
      std::memcpy(s.lists[i].data(), v.list.buffer, s.lists[i].size() * 8);
    }
  }
}

// Answers a query with the values its command last set.
Kpx_Happening TestEvaluator::Echo(const Se_SubopcodeInfo& unit, Kpx_Value* const* results) {
  const Stored& s = stored_[static_cast<size_t>(unit.opcode->fcod)];
  for (size_t i = 0; results && results[i]; ++i) {
    if (!s.set || i >= s.values.size()) continue;
    const Kpx_Value& v = s.values[i];
    Kpx_Value& r = *results[i];
    switch (v.kind) {
      case kpx_kindString:
      case kpx_kindCharText:
        r.string = ScratchCopy(s.bytes[i]);
        break;
      case kpx_kindBlock:
        r.block = Kpx_Block{static_cast<Kpx_Int32>(s.bytes[i].size()), reinterpret_cast<uint8_t*>(ScratchCopy(s.bytes[i]))};
        break;
      case kpx_kindList: {
        auto* builder = dynamic_cast<Lp_ListBuilder*>(parser_->Get("listBuilderHandle"));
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
        std::memcpy(&r.int8, &v.int8, sizeof(Kpx_Decimal));  // the number field, whatever its type
        if (v.kind == kpx_kindCharData) r.genericEnum = v.genericEnum;
        if (v.kind == kpx_kindBoolean) r.boolean = v.boolean;
    }
  }
  return 0;
}

// ---- Recording driver ------------------------------------------------------------

RecordingDriver::~RecordingDriver() = default;

void RecordingDriver::Destroy() {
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
int32_t RecordingDriver::Status(uint32_t item) { return inner_->Status(item); }
void RecordingDriver::SetStatusBits(uint8_t mask) { inner_->SetStatusBits(mask); }
void RecordingDriver::ClearStatusBits(uint8_t mask) { inner_->ClearStatusBits(mask); }
uint8_t RecordingDriver::ReadStatusByte() { return inner_->ReadStatusByte(); }
void RecordingDriver::SetServiceRequestEnable(uint8_t mask) { inner_->SetServiceRequestEnable(mask); }
uint8_t RecordingDriver::ReadServiceRequestEnable() { return inner_->ReadServiceRequestEnable(); }

Kpx_Happening RecordingDriver::Control(uint32_t item) {
  if (controls.size() < controls.capacity()) controls.push_back(item);  // no allocation while measured
  return item == kpx_controlMessageDone ? messageDoneResult : 0;
}

// ---- Session ----------------------------------------------------------------------

KpxSession::KpxSession(Kpx_MemMgr* mm)
    : ownMm_(mm ? nullptr : Kpx_MemMgr::Create().release(), [](Kpx_MemMgr* m) {
        if (m) m->Destroy();
      }),
      mm_(mm ? mm : ownMm_.get()),
      output_(65536) {
  Kpx_MemMgr& m = *mm_;
  parser_ = Scpi_Parser::Create(m, 65536);
  language_ = Scpi_Language::Create(m, &CommandDescriptor(), &CommonDescriptor());
  lists_ = Lp_ListBuilder::Create(m);
  scum_ = Scum_UnitManager::Create(m, &UnitDescriptor());
  reporter_ = Kpx_New<TestReporter>(m, m);
  evaluator_ = Kpx_New<TestEvaluator>(m, m, *reporter_);
  driver_ = Kpx_New<RecordingDriver>(m, m, Kpx_StringDriver::Create(m));
  evaluator_->SetParser(parser_);
  driver_->controls.reserve(4096);
  parser_->Connect("semeval", evaluator_);
  parser_->Connect("hapreporter", reporter_);
  parser_->Connect("scpiHapreporter", reporter_);
  parser_->Connect("scum", scum_);
  parser_->Connect("inStream", driver_);
  parser_->Connect("outStream", driver_);
  parser_->Connect("languageHandle", language_);
  parser_->Connect("listBuilderHandle", lists_);
  parser_->RegisterFunction(
      "PMTNotify",
      [](const Scpi_EvalRecord*, Kpx_Happening h, void* user) -> Kpx_Happening {
        auto* self = static_cast<KpxSession*>(user);
        if (self->messageEnds.size() < self->messageEnds.capacity()) self->messageEnds.push_back(h);
        return self->notifyResult;
      },
      this);
  parser_->RegisterFunction(
      "DCASNotify", [](const Scpi_EvalRecord*, void* user) { ++static_cast<KpxSession*>(user)->deviceClears; }, this);
  messageEnds.reserve(4096);
}

KpxSession::~KpxSession() {
  Kpx_StringDriver* inner = &driver_->Inner();
  parser_->Destroy();
  driver_->Destroy();
  inner->Destroy();
  evaluator_->Destroy();
  reporter_->Destroy();
  scum_->Destroy();
  lists_->Destroy();
  language_->Destroy();
}

std::string KpxSession::Send(std::string_view message) {
  input_.clear();
  for (unsigned char c : message) input_.push_back(c);
  input_.push_back(kpx_codeNewlineEnd);
  return SendCells(input_);
}

void KpxSession::Run(const std::u16string& cells) {
  Kpx_StringDriver& inner = driver_->Inner();
  inner.SetInput(cells.data(), cells.size());
  inner.SetOutput(output_.data(), output_.size());
  runResult = 0;
  runStatus = parser_->Run(&runResult);
  raw_.assign(output_.data(), inner.OutputCount());
}

std::string KpxSession::SendCells(const std::u16string& cells) {
  Run(cells);
  std::string text;
  for (char16_t c : raw_) {
    if (c == kpx_codeOutNewlineEnd)
      text += '\n';
    else
      text += static_cast<char>(c & 0xFF);
  }
  return text;
}

std::vector<std::string> KpxSession::Errors() {
  std::vector<std::string> errors;
  for (const TestReporter::Entry& e : reporter_->queue) errors.push_back(std::to_string(e.number) + ",\"" + e.text + "\"");
  reporter_->queue.clear();
  return errors;
}

}  // namespace kpx_test
