// The STATus subtree: the SCPI status registers of the sending session
// (OPERation with its user register BIT12, QUEStionable and its children),
// the user bits of BIT12, which change the register of every session, and
// the preset of every filter and enable.
#include <array>
#include <cctype>
#include <iterator>
#include <string>

#include "ScpiMgr/ScpiArgs.h"
#include "StatusAccess.h"
#include "base/BrellConst.h"
#include "base/BrellModes.h"
#include "kpx/shr_catalogue.h"
#include "stat_reg.h"
#include "ui/scpi/CommonRoots.h"
#include "ui/scpi/StatusPost.h"
#include "ui/scpi/brell_ScpiVar.h"

using BrellScpiCommon::StatRegisterNode;

namespace {

// BIT12:SET and BIT12:CLEar: a bit number 0..14 posted to every session.
class Bit12Command : public brell_ScpiVar<ScpiVar_INT> {
 public:
  Bit12Command(bool set, const char* help) : set_(set), help_(help) {}
  void Init() override {
    SetDescription(help_);
    min_ = 0;
    max_ = 14;
    SetSetOnly();
    SetNoPreset();
    SetNoSave();
  }
  void Apply() override {
    const auto bit = static_cast<unsigned>(value_);
    set_ ? PostBit12Set(bit) : PostBit12Clear(bit);
  }

 private:
  bool set_;
  const char* help_;
};

// The help word of a mode's limit register: "questionable-limit-" with the
// mode's code in lower case and the instrument number ("...-zz1" for USER).
const char* LimitRegisterWord(int type) {
  static const auto words = [] {
    std::array<std::string, inst_type_max> out;
    for (const BrellModes::ModeTraits& mode : BrellModes::kModes) {
      std::string code = mode.code;
      for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      out[mode.type] = "questionable-limit-" + code + "1";
    }
    return out;
  }();
  return words[type].c_str();
}

// The event-only children of QUEStionable, in the order they are added.
struct EventRegisterRow {
  const char* mnemonic;
  uint16_t reg;
  const char* text;
};

constexpr EventRegisterRow kQuestionableChildren[] = {
    {"CURRent", shr_regCurrent, "questionable-current"},
    {"POWer", shr_regPower, "questionable-power"},
    {"REFerence", shr_regReference, "questionable-reference signal"},
    {"MISC", shr_regMisc, "questionable-misc"},
    {"PHASe", shr_regPhase, "questionable-phase"},
};

// The 17 SCPI registers in the order STATus:PRESet visits them.
constexpr uint16_t kPresetOrder[] = {
    shr_regOperation,      shr_regOperationBit12, shr_regQuestionable, shr_regCurrent,      shr_regPower,
    shr_regPhase,          shr_regMisc,           shr_regReference,    shr_regLimit,        shr_regLimitMode0 + 0,
    shr_regLimitMode0 + 1, shr_regLimitMode0 + 2, shr_regLimitMode0 + 3, shr_regLimitMode0 + 4,
    shr_regLimitMode0 + 6, shr_regLimitMode0 + 5, shr_regDconverter,
};

constexpr uint16_t kFilterAllBits = 0x7FFF;

void StatPresetRegister(const ScpiArgs& args, uint16_t reg) {
  StatusAccess::SetEnable(args, reg, 0);
  StatusAccess::SetPtr(args, reg, kFilterAllBits);
  StatusAccess::SetNtr(args, reg, 0);
}

}  // namespace

class SCPI_STATus : public ScpiNode {
 public:
  class SCPI_OPERation : public StatRegisterNode {
   public:
    class SCPI_BIT12 : public StatRegisterNode {
     public:
      SCPI_BIT12() : StatRegisterNode(shr_regOperationBit12, "operation-program", true) {}
      void Init() override {
        StatRegisterNode::Init();
        Add<Bit12Command>("SET", true,
                          "Set specified bit of BIT12 condition register. (parameter is bit position number.)");
        Add<Bit12Command>("CLEar", false,
                          "Clear specified bit of BIT12 condition register. (parameter is bit position number.)");
      }
    };

    SCPI_OPERation() : StatRegisterNode(shr_regOperation, "operation", true) {}
    void Init() override {
      StatRegisterNode::Init();
      Add<SCPI_BIT12>("BIT12");
    }
  };

  class SCPI_QUEStionable : public StatRegisterNode {
   public:
    class SCPI_LIMit : public StatRegisterNode {
     public:
      SCPI_LIMit() : StatRegisterNode(shr_regLimit, "questionable-limit", true) {}
      void Init() override {
        StatRegisterNode::Init();
        for (int type : BrellModes::kMenuOrder) {
          const auto reg = static_cast<uint16_t>(shr_regLimitMode0 + BrellModes::kModes[type].limitRegister);
          const int n = BrellConst::GetMaxNumOfChan(type);
          for (int i = 1; i <= n; ++i)
            AddIndexed<StatRegisterNode>(BrellConst::InstTypeStr(type), i, n, reg, LimitRegisterWord(type), true);
        }
      }
    };

    SCPI_QUEStionable() : StatRegisterNode(shr_regQuestionable, "questionable", true) {}
    void Init() override {
      StatRegisterNode::Init();
      for (const EventRegisterRow& row : kQuestionableChildren)
        Add<StatRegisterNode>(row.mnemonic, row.reg, row.text, false);
      Add<SCPI_LIMit>("LIMit");
      Add<StatRegisterNode>("DCONverter", shr_regDconverter, "questionable-downconverter", false);
    }
  };

  // Every filter and enable of the 17 SCPI registers back to its preset;
  // conditions, events, *ESE and *SRE stay.
  class SCPI_PRESet : public ScpiMethod {
    void Init() override { SetDescription("Preset status registers"); }
    void Set(ScpiArgs& args) override {
      ScpiMethod::Set(args);
      if (!StatusAccess::Sender(args)) return;
      for (uint16_t reg : kPresetOrder) StatPresetRegister(args, reg);
    }
  };

  void Init() override {
    Add<SCPI_OPERation>("OPERation");
    Add<SCPI_QUEStionable>("QUEStionable");
    Add<SCPI_PRESet>("PRESet");
  }
};

static_assert(std::size(kPresetOrder) == 17);

std::unique_ptr<ScpiItem> CreateScpiRoot_STATus() {
  return ScpiMgr::MakeScpiRoot<SCPI_STATus>("ui\\scpi\\stat", "STATus");
}
