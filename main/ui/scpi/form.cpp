// The FORMat root: how arrays travel between the instrument and its
// controllers, as ASCII numbers or as binary blocks of 32-bit or 64-bit
// reals, and in which byte order. One setting for the whole instrument: the
// leaves keep the choice, the parser's data-format hooks the value every
// session uses.
#include "kpx/dataformat.h"
#include "ui/scpi/CommonRoots.h"
#include "ui/scpi/brell_ScpiVar.h"

namespace {

class FormatChoice : public brell_ScpiVar<ScpiVar_ENUM> {
 public:
  FormatChoice(const char* choices, const char* help, void (*apply)(long index))
      : choices_(choices), help_(help), apply_(apply) {}
  void Init() override {
    SetDescription(help_);
    SetEnumList(ScpiEnum(0L), choices_);
  }
  void Apply() override { apply_(GetValue().index); }

 private:
  const char* choices_;
  const char* help_;
  void (*apply_)(long index);
};

// The choice index is the hooks' value: ASCii 0, REAL32 1, REAL64 2;
// NORMal 0, SWAPped 1.
void ApplyDataFormat(long index) { ScpiSetDataFormat(static_cast<int32_t>(index)); }
void ApplyByteOrder(long index) { ScpiSetByteOrder(static_cast<uint8_t>(index)); }

}  // namespace

class SCPI_FORMat : public ScpiNode {
  void Init() override {
    Add<FormatChoice>("BORDer", "NORMal|SWAPped",
                      "Set/Get byte order setting for binary transfer. Applied for all SCPI connections. Applied for "
                      "all array comands/queries.",
                      &ApplyByteOrder);
    Add<FormatChoice>(
        "DATA", "ASCii|REAL32|REAL64",
        "Set/Get a data transfer mode. Applied for all SCPI connections. Applied for all array comands/queries.",
        &ApplyDataFormat);
  }
};

std::unique_ptr<ScpiItem> CreateScpiRoot_FORMat() {
  return ScpiMgr::MakeScpiRoot<SCPI_FORMat>("ui\\scpi\\form", "FORMat");
}
