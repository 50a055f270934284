/*
 * Declares a parser that reads message units from an input stream, has an evaluator run them and
 * writes their answers to an output stream. Connect must supply the required ports before Run,
 * which otherwise refuses to start. For each unit ParseUnit fills a Unit and EvaluateUnit passes
 * it on, while failures wait in pending_ until the loop reports them. Scratch memory is reset
 * between units, so nothing allocated there may be kept for the next one.
 */
#pragma once
// The parser module's implementation: the message loop (parser.cpp) and the
// parsing of one message unit (parser_unit.cpp).
#include <cstddef>
#include <cstdint>

#include "keyword_lookup.h"
#include "kpx/evaluator.h"
#include "kpx/keywords.h"
#include "kpx/parser.h"
#include "kpx/scratch.h"
#include "kpx/token.h"
#include "lexer.h"
#include "response_buffer.h"

class Kpx_HappeningSink;
class Scpi_DebugSink;
class Scpi_Language;
class Se_Evaluator;
class Shr_Reporter;

namespace scpi_lp {

class Parser final : public Scpi_Parser {
 public:
  // The parser takes over scratch, which Destroy gives back to mm. The text buffer is not freed
  // separately, since Create places it in the parser's own block.
  Parser(Kpx_MemMgr& mm, uint8_t* scratch, size_t scratchSize, char* text);

  void Destroy() override;
  Kpx_Happening Connect(std::string_view name, Kpx_Module* handle) override;
  Kpx_Module* Get(std::string_view name) const override;
  Kpx_Happening RegisterFunction(std::string_view name, Scpi_PmtNotify function, void* user) override;
  Kpx_Happening RegisterFunction(std::string_view name, Scpi_DcasNotify function, void* user) override;
  Kpx_Happening Run(int* result) override;
  // Refused while Run is active. If the new region cannot be allocated, the old one stays in use.
  Kpx_Happening SetScratchSize(size_t size) override;
  size_t GetScratchSize() const override { return scratch_.Size(); }
  void* AllocateScratch(size_t size) override { return scratch_.Allocate(size); }
  Kpx_Scratch& Scratch() override { return scratch_; }
  Kpx_Driver* InStream() const override { return in_; }
  Kpx_Driver* OutStream() const override { return out_; }
  Scum_UnitManager* UnitManager() const override { return scum_; }
  Lp_ListBuilder* ListBuilder(int index) const override;
  const Scpi_EvalRecord* OpInfo() const override { return &opInfo_; }

 private:
  // After written, the next answer is preceded by ";". After indefinite no further answer can
  // follow, and WriteResponse pends an error instead.
  enum class Response { none, written, indefinite };

  // A unit being parsed: where its header led, and its record.
  struct Unit {
    const Scpi_KeywordEntry* entry = nullptr;
    const Scpi_KeywordDescriptor* descriptor = nullptr;
    bool query = false;
    Se_SubopcodeInfo* info = nullptr;
    const Scpi_ParamDescriptor* const* params = nullptr;
    uint16_t paramCount = 0;
  };

  // Parameters of one unit while they are read.
  struct ParamState {
    uint16_t index = 0;
    bool listOpen = false;
  };

  ~Parser() override = default;

  // Message loop (parser.cpp).
  bool PortsReady() const;
  void FollowMnemonicLimit();
  void StartMessage();
  void StartUnit();
  void DiscardInput();
  void ReportPending();
  // A different happening still pending is reported first; the same one again is merged into a
  // single report.
  void Pend(Kpx_Happening h);
  void SetPending(Kpx_Happening h);
  Kpx_Happening Notify(Kpx_Happening h);
  void EndOfMessageEvaluation();
  void EvaluateUnit(Unit& unit);
  Kpx_Happening WriteResponse(const Unit& unit, Kpx_Value* const* results);
  Kpx_Happening WriteList(const Scpi_ResponseItem& item, Kpx_Value& value);
  void FinishMessage(bool afterEmptyUnit);
  void CloseResponse();
  void MessageOverrun();
  void ParseFailed(Kpx_Happening h);
  void GroupTrigger();
  void DeviceClear();
  // The array ends with a null pointer. A null return means scratch memory ran out, and the unit
  // is then not evaluated.
  Kpx_Value** AllocateResults(const Unit& unit);
  void FreeLists(const Unit& unit);
  void FreeResponseLists(const Unit& unit, Kpx_Value* const* results);

  // One message unit (parser_unit.cpp).
  Kpx_Happening ParseUnit(Unit& unit);
  Kpx_Happening NextToken(Scpi_Token& t);
  Kpx_Happening ParseHeader(Scpi_Token& t, Unit& unit);
  Kpx_Happening ParseCommon(Scpi_Token& t, Unit& unit);
  Kpx_Happening ParseParameters(Scpi_Token& t, Unit& unit);
  Kpx_Happening TakeParameter(const Scpi_Token& t, Unit& unit, ParamState& state);
  Kpx_Happening Convert(const Scpi_ParamDescriptor& param, int kind, const Scpi_Token& t, Kpx_Value& value);
  Kpx_Happening EndParameters(Unit& unit, ParamState& state);
  // GroupTrigger calls this without ParseUnit, having set only the entry and descriptor.
  Kpx_Happening BuildUnit(Unit& unit, const Levels& levels);
  Kpx_Happening Recover(Kpx_Happening h, const Scpi_Token& t);
  const Scpi_KeywordNode* CommandRoot() const;

  Kpx_MemMgr& mm_;
  Kpx_Scratch scratch_;
  Lexer lexer_;
  ResponseBuffer answer_;
  bool running_ = false;

  // Ports.
  Se_Evaluator* evaluator_ = nullptr;
  Kpx_HappeningSink* reporter_ = nullptr;
  Shr_Reporter* scpiReporter_ = nullptr;
  Scum_UnitManager* scum_ = nullptr;
  Kpx_Driver* in_ = nullptr;
  Kpx_Driver* out_ = nullptr;
  Scpi_Language* language_ = nullptr;
  Scpi_DebugSink* debug_ = nullptr;
  Scpi_PmtNotify pmtNotify_ = nullptr;
  void* pmtUser_ = nullptr;
  Scpi_DcasNotify dcasNotify_ = nullptr;
  void* dcasUser_ = nullptr;

  // The trees the lexer's mnemonic limit was measured on.
  const Scpi_KeywordNode* measuredCommands_ = nullptr;
  const Scpi_KeywordNode* measuredCommon_ = nullptr;

  // Message loop state.
  HeaderPath path_;
  Scpi_EvalRecord opInfo_;
  // Chooses between StartMessage and StartUnit on the next pass of Run, so error paths set it to
  // abandon a message.
  bool messageEnded_ = true;
  bool discard_ = false;
  bool stopAfterUnit_ = false;
  bool lexerFailed_ = false;
  // Holds one happening at a time; 0 means none.
  Kpx_Happening pending_ = 0;
  Response response_ = Response::none;
  // Limits the next answer: after a first one of 10 bytes, 12 are taken, counting the ";" and the
  // closing newline.
  size_t responseBytes_ = 0;  // written for the current message
  char errorText_[256];
};

}  // namespace scpi_lp
