#include "stat_reg.h"

#include "ScpiMgr/ScpiArgs.h"
#include "StatusAccess.h"
#include "stx/string.h"
#include "ui/scpi/brell_ScpiVar.h"

namespace {

constexpr long kRegisterBits = 0x7FFF;  // bits 0..14; bit 15 is never used

enum class Word { kCondition, kNegative, kPositive, kEvent, kEnable };

struct WordRow {
  Word word;
  const char* mnemonic;
  const char* help;  // "%s" stands for the register's word
  bool queryOnly;
  long initial;
};

constexpr WordRow kWords[] = {
    {Word::kCondition, "CONDition", "Get %s status register. Effective only 0-14 bits.", true, 0},
    {Word::kNegative, "NTRansition",
     "Set/Get %s status negative transition filter. Effective only 0-14 bits. (*1)", false, 0},
    {Word::kPositive, "PTRansition",
     "Set/Get %s status positive transition filter. Effective only 0-14 bits. (*1)", false, kRegisterBits},
    {Word::kEvent, "EVENt", "Get %s status event register. Effective only 0-14 bits.", true, 0},
    {Word::kEnable, "ENABle", "Set/Get %s status enable register. Effective only 0-14 bits. (*1)", false, 0},
};

class StatRegisterLeaf : public brell_ScpiVar<ScpiVar_INT> {
 public:
  StatRegisterLeaf(const WordRow& row, uint16_t reg, const char* text)
      : row_(row), reg_(reg), help_(stx::format(row.help, text)) {}

  void Init() override {
    SetDescription(help_.c_str());
    min_ = 0;
    max_ = row_.queryOnly ? kRegisterBits : 0xFFFF;
    value_ = default_ = row_.initial;
    if (row_.queryOnly) SetQueryOnly();
    if (row_.word == Word::kEvent) SetOptional();
    SetNoPreset();
    SetNoSave();
  }

  void Set(ScpiArgs& args) override {
    long v = 0;
    args >> v;
    Validate(v);
    const auto mask = static_cast<uint16_t>(v & kRegisterBits);
    switch (row_.word) {
      case Word::kNegative: StatusAccess::SetNtr(args, reg_, mask); break;
      case Word::kPositive: StatusAccess::SetPtr(args, reg_, mask); break;
      case Word::kEnable: StatusAccess::SetEnable(args, reg_, mask); break;
      default: break;  // query-only words: the front ends offer no set
    }
  }

  void Query(ScpiArgs& args) override {
    uint16_t v = 0;
    switch (row_.word) {
      case Word::kCondition: v = StatusAccess::GetCondition(args, reg_); break;
      case Word::kNegative: v = StatusAccess::GetNtr(args, reg_); break;
      case Word::kPositive: v = StatusAccess::GetPtr(args, reg_); break;
      case Word::kEvent: v = StatusAccess::ReadEvent(args, reg_); break;
      case Word::kEnable: v = StatusAccess::GetEnable(args, reg_); break;
    }
    args << static_cast<long>(v & kRegisterBits);
  }

 private:
  const WordRow& row_;
  uint16_t reg_;
  std::string help_;
};

}  // namespace

BrellScpiCommon::StatRegisterNode::StatRegisterNode(uint16_t reg, const char* text, bool withCondition)
    : reg_(reg), text_(text), withCondition_(withCondition) {}

void BrellScpiCommon::StatRegisterNode::Init() {
  for (const WordRow& row : kWords) {
    const bool eventOnlyWord = row.word == Word::kEvent || row.word == Word::kEnable;
    if (withCondition_ || eventOnlyWord) Add<StatRegisterLeaf>(row.mnemonic, row, reg_, text_);
  }
}
