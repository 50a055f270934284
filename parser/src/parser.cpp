// The parser module and its message loop.
#include <algorithm>
#include <cstring>

#include "kpx/debug.h"
#include "kpx/driver.h"
#include "kpx/language.h"
#include "kpx/listbuilder.h"
#include "kpx/memmgr.h"
#include "kpx/reporter.h"
#include "kpx/scum.h"
#include "parser_impl.h"

namespace scpi_lp {
namespace {

// Sets a typed port from a module handle: -78 when the handle is of another
// kind; null disconnects.
template <class T>
Kpx_Happening SetPort(T*& port, Kpx_Module* handle) {
  T* typed = dynamic_cast<T*>(handle);
  if (handle && !typed) return hap_badArgument;
  port = typed;
  return 0;
}

const Se_SubopcodeInfo kEmptyUnit{};

}  // namespace

Parser::Parser(Kpx_MemMgr& mm, uint8_t* scratch, size_t scratchSize, char* text)
    : mm_(mm), scratch_(scratch, scratchSize), lexer_(text), answer_(mm), opInfo_{this, nullptr, nullptr, nullptr} {
  scratch_.Start();
}

void Parser::Destroy() {
  Kpx_MemMgr& mm = mm_;
  uint8_t* region = scratch_.Region();
  this->~Parser();
  mm.Free(region);
  Kpx_Release(mm, this);  // the lexer's text buffer lies in the same block
}

Kpx_Happening Parser::Connect(std::string_view name, Kpx_Module* handle) {
  if (name == "semeval") return SetPort(evaluator_, handle);
  if (name == "hapreporter") return SetPort(reporter_, handle);
  if (name == "scpiHapreporter") return SetPort(scpiReporter_, handle);
  if (name == "scum") return SetPort(scum_, handle);
  if (name == "inStream") return SetPort(in_, handle);
  if (name == "outStream") return SetPort(out_, handle);
  if (name == "languageHandle") return SetPort(language_, handle);
  if (name == "scpiDebug") return SetPort(debug_, handle);
  if (name == "opInfo") return hap_badArgument;  // read-only (OpInfo())
  return language_ ? language_->ConnectPort(Scpi_Language::both, name, handle) : hap_notSupported;
}

Kpx_Module* Parser::Get(std::string_view name) const {
  if (name == "semeval") return evaluator_;
  if (name == "hapreporter") return reporter_;
  if (name == "scpiHapreporter") return scpiReporter_;
  if (name == "scum") return scum_;
  if (name == "inStream") return in_;
  if (name == "outStream") return out_;
  if (name == "languageHandle") return language_;
  if (name == "scpiDebug") return debug_;
  return language_ ? language_->GetPort(Scpi_Language::both, name) : nullptr;
}

Kpx_Happening Parser::RegisterFunction(std::string_view name, Scpi_PmtNotify function, void* user) {
  if (name != "PMTNotify") return hap_notSupported;
  pmtNotify_ = function;
  pmtUser_ = user;
  return 0;
}

Kpx_Happening Parser::RegisterFunction(std::string_view name, Scpi_DcasNotify function, void* user) {
  if (name != "DCASNotify") return hap_notSupported;
  dcasNotify_ = function;
  dcasUser_ = user;
  return 0;
}

Kpx_Happening Parser::SetScratchSize(size_t size) {
  // Memory of the running message would be pulled from under the loop.
  if (running_) return hap_badArgument;
  auto* region = static_cast<uint8_t*>(mm_.Allocate(size));
  if (!region) return hap_outOfMemory;
  mm_.Free(scratch_.Region());
  scratch_ = Kpx_Scratch(region, size);
  scratch_.Start();
  lexer_.StartMessage();
  return 0;
}

Lp_ListBuilder* Parser::ListBuilder(int index) const {
  if (!language_) return nullptr;
  return dynamic_cast<Lp_ListBuilder*>(language_->PortAt(opInfo_.descriptor, index));
}

const Scpi_KeywordNode* Parser::CommandRoot() const {
  return language_ && language_->CommandDescriptor() ? language_->CommandDescriptor()->root : nullptr;
}

bool Parser::PortsReady() const {
  return in_ && out_ && scpiReporter_ && reporter_ && evaluator_ && language_ && CommandRoot() &&
         scratch_.Size() > 0;
}

// ---- Message loop -----------------------------------------------------------

Kpx_Happening Parser::Run(int* result) {
  if (!PortsReady()) return hap_notSupported;
  lexer_.Attach(in_, &scratch_);
  running_ = true;
  messageEnded_ = true;
  discard_ = false;
  stopAfterUnit_ = false;
  pending_ = 0;
  int loopResult = 0;
  for (;;) {
    if (messageEnded_) {
      StartMessage();
    } else {
      StartUnit();
      if (lexer_.Consumed() > scpi_maxMessageBytes) {
        MessageOverrun();
        continue;
      }
    }
    if (debug_ && pending_) debug_->NoteError(pending_);
    if (discard_) {
      DiscardInput();
      discard_ = false;
    }
    if (pending_) ReportPending();
    if (debug_) debug_->MessageBoundary(messageEnded_);

    Unit unit;
    const Kpx_Happening h = ParseUnit(unit);
    if (h == 0) {
      EvaluateUnit(unit);
    } else if (h == hap_emptyUnit) {
      if (messageEnded_) FinishMessage(true);
    } else if (h == hap_groupTrigger) {
      GroupTrigger();
    } else if (h == hap_deviceClear) {
      DeviceClear();
    } else if (h == hap_endOfFile) {
      loopResult = -1;
      break;
    } else {
      ParseFailed(h);
    }
    if (stopAfterUnit_) break;
  }
  // Nothing is lost when the loop ends with an error still to be queued.
  if (pending_) ReportPending();
  running_ = false;
  if (result) *result = loopResult;
  return 0;
}

// The lexer reads mnemonics as long as the longest keyword of the language's
// trees; measured again only when the language's tables change.
void Parser::FollowMnemonicLimit() {
  const Scpi_KeywordDescriptor* common = language_->CommonDescriptor();
  const Scpi_KeywordNode* commonRoot = common ? common->root : nullptr;
  if (CommandRoot() == measuredCommands_ && commonRoot == measuredCommon_) return;
  measuredCommands_ = CommandRoot();
  measuredCommon_ = commonRoot;
  lexer_.SetMaxMnemonic(std::max(LongestKeyword(measuredCommands_), LongestKeyword(measuredCommon_)));
}

void Parser::StartMessage() {
  FollowMnemonicLimit();
  response_ = Response::none;
  responseBytes_ = 0;
  answer_.Trim();
  path_ = HeaderPath{CommandRoot(), {}};
  scratch_.Reset();
  lexer_.StartMessage();
  opInfo_.unit = nullptr;
  opInfo_.entry = nullptr;
  opInfo_.descriptor = nullptr;
}

// The previous unit is done with: its memory (and the response blocks of
// its answer) goes back.
void Parser::StartUnit() {
  scratch_.Reset();
  lexer_.StartUnit();
  opInfo_.unit = nullptr;
}

// Drops the rest of a message after a command error: up to and including the
// next newline byte, or up to the next stream event other than GET. While
// the message has not ended yet the newline is left as its terminator, so
// that the message is closed like any other.
void Parser::DiscardInput() {
  for (;;) {
    const Kpx_Code c = in_->ReadCode();
    if (c == kpx_codeNewline) {
      if (!messageEnded_) in_->PushBackCode();
      return;
    }
    if (c > 0xFF && c != kpx_codeGet) {
      in_->PushBackCode();
      return;
    }
  }
}

void Parser::ReportPending() {
  const Kpx_Happening h = pending_;
  pending_ = 0;
  if (debug_ && debug_->ErrorText(errorText_, sizeof errorText_) && errorText_[0]) {
    std::replace(errorText_, errorText_ + std::strlen(errorText_), '\n', ' ');
    reporter_->ReportText(h, "%s", errorText_);
  } else {
    reporter_->Report(h);
  }
}

// Makes h the pending happening. One that is still pending is reported
// first, so that a later happening never hides an earlier error.
void Parser::Pend(Kpx_Happening h) {
  if (pending_ != 0 && pending_ != h) ReportPending();
  pending_ = h;
}

// A happening that ends up pending after a message; a command error also
// discards input up to the end of the next message.
void Parser::SetPending(Kpx_Happening h) {
  Pend(h);
  if (scpiReporter_->IsCommandError(h)) discard_ = true;
}

Kpx_Happening Parser::Notify(Kpx_Happening h) { return pmtNotify_ ? pmtNotify_(&opInfo_, h, pmtUser_) : 0; }

void Parser::EndOfMessageEvaluation() {
  if (Kpx_Happening r = evaluator_->Evaluate(&kEmptyUnit, nullptr, true)) Pend(r);
}

Kpx_Value** Parser::AllocateResults(const Unit& unit) {
  const Scpi_ResponseItem* items = unit.entry->forms->responses;
  size_t count = 0;
  while (items && items[count].formatter) ++count;
  auto** results = static_cast<Kpx_Value**>(scratch_.Allocate((count + 1) * sizeof(Kpx_Value*)));
  if (!results) return nullptr;
  for (size_t i = 0; i < count; ++i) {
    const size_t size = std::max<size_t>(items[i].valueSize, sizeof(Kpx_Value));
    void* storage = scratch_.Allocate(size);
    if (!storage) return nullptr;
    std::memset(storage, 0, size);
    results[i] = static_cast<Kpx_Value*>(storage);
  }
  results[count] = nullptr;
  return results;
}

void Parser::EvaluateUnit(Unit& unit) {
  Kpx_Value** results = unit.query ? AllocateResults(unit) : nullptr;
  Kpx_Happening r = hap_notSupported;
  if (results || !unit.query) r = evaluator_->Evaluate(unit.info, results, messageEnded_);
  FreeLists(unit);
  if (r == hap_runTrigger) {
    GroupTrigger();
    r = 0;
  }
  if (r == hap_resetPath) path_ = HeaderPath{CommandRoot(), {}};
  if (r == hap_endLoop) stopAfterUnit_ = true;
  if (r != 0 && r != hap_resetPath && r != hap_endLoop) {
    Pend(r);
    if (scpiReporter_->IsCommandError(r) && !messageEnded_) discard_ = true;
    if (results) FreeResponseLists(unit, results);
  } else if (unit.query) {
    const Kpx_Happening w = WriteResponse(unit, results);
    FreeResponseLists(unit, results);
    if (w != 0) {
      // The failing answer is left out; the answers before it go out whole
      // and the rest of the message is dropped.
      Pend(w);
      Notify(w);
      EndOfMessageEvaluation();
      CloseResponse();
      if (!messageEnded_) discard_ = true;
      messageEnded_ = true;
      return;
    }
  }
  if (messageEnded_) FinishMessage(false);
}

// The unit's answer is formatted whole first; only then does it go out,
// after the response's first-response control or the ";" between answers.
Kpx_Happening Parser::WriteResponse(const Unit& unit, Kpx_Value* const* results) {
  if (response_ == Response::indefinite) {
    Pend(hap_unterminatedIndefinite);
    return 0;
  }
  // Room for the separator before it and the newline after it.
  const size_t taken = responseBytes_ + (response_ == Response::none ? 1 : 2);
  answer_.Start(taken < scpi_maxResponseBytes ? scpi_maxResponseBytes - taken : 0);
  bool indefinite = false;
  const Scpi_ResponseItem* items = unit.entry->forms->responses;
  for (size_t i = 0; items && items[i].formatter; ++i) {
    if (i > 0)
      if (Kpx_Happening h = answer_.WriteCode(',')) return h;
    Kpx_Happening r = 0;
    if (items[i].listFlag) {
      r = WriteList(items[i], *results[i]);
    } else {
      Scpi_FormatContext ctx{*this, answer_};
      r = items[i].formatter(ctx, *results[i], items[i].arg1, items[i].arg2);
    }
    if (r == hap_indefiniteResponse)
      indefinite = true;
    else if (r != 0)
      return r;
  }
  if (response_ == Response::none) {
    out_->Control(kpx_controlFirstResponse);
  } else {
    out_->WriteCode(';');
    ++responseBytes_;
  }
  response_ = indefinite ? Response::indefinite : Response::written;
  responseBytes_ += answer_.Size();
  return out_->WriteBlock(answer_.Data(), answer_.Size());
}

Kpx_Happening Parser::WriteList(const Scpi_ResponseItem& item, Kpx_Value& value) {
  Lp_ListBuilder* builder = ListBuilder(item.listBuilderIndex);
  if (!builder || !value.list.buffer) return hap_notSupported;
  bool empty = true;
  builder->IsEmpty(&value.list, &empty);
  if (empty) return hap_notSupported;
  Scpi_FormatContext ctx{*this, answer_};
  Kpx_Value element;
  bool last = false;
  for (bool first = true; !last; first = false) {
    if (Kpx_Happening h = builder->Next(&value.list, &element, &last)) return h;
    if (!first)
      if (Kpx_Happening h = answer_.WriteCode(',')) return h;
    const Kpx_Happening r = item.formatter(ctx, element, item.arg1, item.arg2);
    if (r != 0 && r != hap_indefiniteResponse) return r;
  }
  return 0;
}

// The end of a program message that was not ended by an error.
void Parser::FinishMessage(bool afterEmptyUnit) {
  const Kpx_Happening notified = Notify(0);
  if (afterEmptyUnit) EndOfMessageEvaluation();
  const Kpx_Happening c = out_->Control(kpx_controlMessageDone);
  if (c == 0) {
    if (response_ != Response::none) out_->WriteCode(kpx_codeOutNewlineEnd);
  } else if (c != hap_queryDeadlocked) {
    SetPending(c);
  }
  if (notified != 0) SetPending(notified);
}

// A message that ends early after answers were written: they go out with
// the response's newline.
void Parser::CloseResponse() {
  if (response_ == Response::none) return;
  if (out_->Control(kpx_controlMessageDone) == 0) out_->WriteCode(kpx_codeOutNewlineEnd);
  response_ = Response::none;
}

// A unit begins beyond the longest message: -223 (one with the error of a
// list that ran into the limit), and the message ends there.
void Parser::MessageOverrun() {
  Pend(hap_tooMuchData);
  Notify(hap_tooMuchData);
  EndOfMessageEvaluation();
  CloseResponse();
  discard_ = true;
  messageEnded_ = true;
}

void Parser::ParseFailed(Kpx_Happening h) {
  Pend(h);
  if (h == hap_queryUnterminated || h == hap_queryInterrupted) {
    // The stream gave up on the message: it ends here and input starts over.
    Notify(h);
    EndOfMessageEvaluation();
    in_->Control(kpx_controlInputReset);
    messageEnded_ = true;
    return;
  }
  if (scpiReporter_->IsCommandError(h)) {
    discard_ = true;
    messageEnded_ = true;
  }
  if (messageEnded_) {
    // The answers of the units before go out whole, with their newline,
    // as when an answer fails to format.
    Notify(h);
    EndOfMessageEvaluation();
    CloseResponse();
  }
}

// GET between units, or a handler that asked for the trigger command: runs
// the common command "_TRG".
void Parser::GroupTrigger() {
  const Scpi_KeywordDescriptor* common = language_->CommonDescriptor();
  Levels levels;
  Found found;
  Unit unit;
  if (common && common->root && ResolveKeyword(common->root, "_TRG", levels, found) == 0 &&
      HasForm(found.entry, false)) {
    unit.entry = found.entry;
    unit.descriptor = common;
    if (BuildUnit(unit, levels) == 0) {
      const Kpx_Happening r = evaluator_->Evaluate(unit.info, nullptr, messageEnded_);
      if (r != 0 && !Kpx_IsParserControlCode(r)) Pend(r);
      return;
    }
  }
  Pend(hap_notSupported);
}

void Parser::DeviceClear() {
  if (dcasNotify_) dcasNotify_(&opInfo_, dcasUser_);
  in_->Control(kpx_controlInputReset);
  messageEnded_ = true;
  discard_ = false;
  response_ = Response::none;
}

void Parser::FreeLists(const Unit& unit) {
  if (!unit.info) return;
  for (uint16_t i = 0; i < unit.paramCount; ++i) {
    Kpx_Value* v = unit.info->params[i];
    if (v->kind != kpx_kindList) continue;
    if (Lp_ListBuilder* builder = ListBuilder(unit.params[i]->listBuilderIndex)) builder->Free(&v->list);
    v->kind = kpx_kindOmitted;
  }
}

void Parser::FreeResponseLists(const Unit& unit, Kpx_Value* const* results) {
  const Scpi_ResponseItem* items = unit.entry->forms->responses;
  for (size_t i = 0; items && items[i].formatter && results[i]; ++i) {
    if (!items[i].listFlag || !results[i]->list.buffer) continue;
    if (Lp_ListBuilder* builder = ListBuilder(items[i].listBuilderIndex)) builder->Free(&results[i]->list);
  }
}

}  // namespace scpi_lp

// ---- Creation -------------------------------------------------------------------

Kpx_Ptr<Scpi_Parser> Scpi_Parser::Create(Kpx_MemMgr& mm, size_t scratchSize) {
  // The object and the lexer's text buffer share one block.
  const size_t objectSize = (sizeof(scpi_lp::Parser) + 15) & ~size_t{15};
  void* block = mm.Allocate(objectSize + scpi_lp::Lexer::kTextBufferSize);
  auto* scratch = static_cast<uint8_t*>(mm.Allocate(scratchSize));
  if (!block || !scratch) {
    mm.Free(block);
    mm.Free(scratch);
    return nullptr;
  }
  char* text = static_cast<char*>(block) + objectSize;
  return Kpx_Ptr<Scpi_Parser>(new (block) scpi_lp::Parser(mm, scratch, scratchSize, text));
}
