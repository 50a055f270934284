/*
 * Keeps one parser and the modules connected to it behind a private struct, and turns each message
 * into one parser run over in-memory buffers. Send widens the bytes to cells and adds the ending
 * newline, while SendCells passes its cells on as they are; both end in Run, which reads the
 * answer back from the string driver's output. During a run the evaluator's callback gathers unit
 * results in a vector, and errors wait in the reporter. Results stay until TakeResults is called,
 * so they add up over several messages.
 */
#include "autogen_session.h"

#include <mutex>

#include "autogen/parser_table.h"
#include "kpx/blocks.h"
#include "kpx/language.h"
#include "kpx/listbuilder.h"
#include "kpx/memmgr.h"
#include "kpx/parser.h"
#include "kpx/rlock.h"
#include "kpx/semeval.h"
#include "kpx/shr.h"
#include "kpx/shr_catalogue.h"
#include "kpx/strdrv.h"

namespace autogen_test {

// Members are built in declaration order and destroyed in reverse, so mm stands first: each module
// below is created from it.
struct AutogenSession::Impl {
  Kpx_Ptr<Kpx_MemMgr> mm = Kpx_MemMgr::Create();
  Kpx_Ptr<Rlock_Module> rlock{Rlock_Module::Create(*mm, &rlock_defaultDescriptor)};
  Kpx_Ptr<Shr_HappeningReporter> reporter{Shr_HappeningReporter::Create(*mm, &Shr_ProgramDescriptor())};
  Kpx_Ptr<Semeval> evaluator{Semeval::Create(*mm, &autogen::CommandTable())};
  Kpx_Ptr<Scpi_Parser> parser;
  Kpx_Ptr<Scpi_Language> language{
      Scpi_Language::Create(*mm, &autogen::CommandKeywords(), &autogen::CommonKeywords())};
  Kpx_Ptr<Lp_ListBuilder> lists{Lp_ListBuilder::Create(*mm)};
  Kpx_Ptr<Kpx_StringDriver> driver{Kpx_StringDriver::Create(*mm)};
  std::unique_ptr<Scpi_ResponseBlockPool> pool;
  std::u16string input;
  std::vector<char16_t> output = std::vector<char16_t>(1 << 20);
  std::mutex resultsMutex;
  std::vector<int> results;

  explicit Impl(size_t scratchSize) : parser(Scpi_Parser::Create(*mm, scratchSize)) {
    evaluator->Connect("rlock", rlock.get());
    evaluator->Connect("hapreporter", reporter.get());
    evaluator->Connect("scpiHr", reporter.get());
    evaluator->Connect("se", evaluator.get());
    evaluator->Connect("scpi", parser.get());
    evaluator->SetName("AUTOGEN");
    // The lambda captures nothing and finds its Impl through the user pointer, so the Impl must
    // keep its address while the evaluator can call back.
    evaluator->RegisterFunction(
        "endFcode",
        [](void* user, Semeval*, const Se_OpcodeRecord* opcode, bool, bool, bool, Kpx_Happening result) {
          auto* self = static_cast<Impl*>(user);
          if (!opcode) return;  // the empty unit that only ends a message
          std::scoped_lock lock(self->resultsMutex);
          self->results.push_back(result);
        },
        this);
    parser->Connect("semeval", evaluator.get());
    parser->Connect("hapreporter", reporter.get());
    parser->Connect("scpiHapreporter", reporter.get());
    parser->Connect("languageHandle", language.get());
    parser->Connect("listBuilderHandle", lists.get());
    parser->Connect("inStream", driver.get());
    parser->Connect("outStream", driver.get());
    pool = std::make_unique<Scpi_ResponseBlockPool>(parser.get());
  }

  // The pool was made from the parser, so it goes while the parser and its connected modules still
  // exist.
  ~Impl() { pool.reset(); }

  std::string Run(const std::u16string& cells) {
    driver->SetInput(cells.data(), cells.size());
    driver->SetOutput(output.data(), output.size());
    int result = 0;
    parser->Run(&result);
    std::string text;
    for (size_t i = 0; i < driver->OutputCount(); ++i)
      text += output[i] == kpx_codeOutNewlineEnd ? '\n' : static_cast<char>(output[i] & 0xFF);
    return text;
  }
};

AutogenSession::AutogenSession(size_t scratchSize) : impl_(std::make_unique<Impl>(scratchSize)) {}
AutogenSession::~AutogenSession() = default;

std::string AutogenSession::Send(std::string_view message) {
  std::u16string cells;
  // Going through unsigned char keeps block bytes above 127 intact: 0xC0 becomes cell 0x00C0,
  // where a signed char would widen to 0xFFC0.
  for (unsigned char c : message) cells.push_back(c);
  cells.push_back(kpx_codeNewlineEnd);
  return impl_->Run(cells);
}

std::string AutogenSession::SendCells(const std::u16string& cells) { return impl_->Run(cells); }

std::vector<std::string> AutogenSession::Errors() {
  std::vector<std::string> errors;
  while (impl_->reporter->ErrorCount() > 0) {
    char text[256];
    int16_t number = 0;
    impl_->reporter->NextError(sizeof text, &number, text);
    errors.push_back(std::to_string(number) + ",\"" + text + "\"");
  }
  return errors;
}

std::vector<int> AutogenSession::TakeResults() {
  std::scoped_lock lock(impl_->resultsMutex);
  // Hands out the gathered results and leaves an empty vector in one step under the lock the
  // callback also takes.
  return std::exchange(impl_->results, {});
}

Scpi_Parser& AutogenSession::Parser() { return *impl_->parser; }
Semeval& AutogenSession::Evaluator() { return *impl_->evaluator; }

}  // namespace autogen_test
