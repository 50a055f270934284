// The SP, FP and TR service pages, with the FP point measurement page.
#include <string>

#include "ScpiMgr/ScpiArgs.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/ProgramContext.h"
#include "stx/string.h"
#include "ui/skeymenu/service/BusReadOuts.h"
#include "ui/skeymenu/service/ModePageKit.h"
#include "ui/skeymenu/service/ServicePages.h"

namespace SkeyMenu::Service {

PagePtr MakeSvcSpMenu() {
  // OPTimize is the spectrum monitor's local-frequency optimisation of the
  // MISC branch; FLOCal sits directly under SERVice.
  return std::make_unique<RowPage>("SP", std::initializer_list<Key>{
                                             Scpi("DIAG:SERV:SP:CHAN", "CHANnel"),
                                             Scpi("DIAG:SERV:SP:BAS", "BASeband"),
                                             Scpi("DIAG:SERV:SP:BBCL", "BBClrCfg"),
                                             Scpi("DIAG:SERV:SP:WIND", "WINDow"),
                                             Scpi("DIAG:MISC:SP:OPT", "OPTimize"),
                                             Scpi("DIAG:SERV:FLOC", "FLOCal"),
                                         });
}

namespace {
namespace fp_pages {

// The last temperature read by an FP page's "TEMPerature" key: one value
// for the program's run, shared by every FP page (a part of the context).
struct FpTemperature {
  double value = 0.0;
};

double& StoredTemperature() { return BrellContext::Current().Part<FpTemperature>().value; }

// The point measurement page: "MEASure" runs one point measurement; keys
// 1 to 3 show results 1 to 3 ("DIAG:FPP:DATA<k>" and its unit text), read
// again at every rebuild of the keys. The fourth result is not shown.
class FpPointMeas final : public RowPage {
 public:
  FpPointMeas()
      : RowPage("Point Meas.", {Scpi("DIAG:FPP:MEAS", "MEASure"), ReadOut("Frequency"), ReadOut("Power"),
                                ReadOut("Current")}) {}

  void OnChildUpdateCmdUI(int key, MenuMgr::ICmdUI& ui) override {
    if (key < 1 || key > 3) return;
    double value = 0.0;
    ::Scpi(stx::format("DIAG:FPP:DATA%d", key)).Query() >> value;
    std::string unit;
    ::Scpi(stx::format("DIAG:FPP:unit%d", key)).Query() >> unit;
    ui.SetValueText(EngValue(value, 5) + " " + unit);
  }
};

PagePtr MakePointMeas() { return std::make_unique<FpPointMeas>(); }

// The FP page's keys; key 2 is the page's own.
constexpr Key kFpPageRows[] = {
    Sub(&MakePointMeas),
    Scpi("DIAG:SERV:FP:CHAN", "CHANnel"),
    ReadOut("TEMPerature"),
};

}  // namespace fp_pages
}  // namespace

// The FP page; "TEMPerature" reads the A1 board's temperature, keeps it
// for the whole program and shows it as the key's value line.
class SvcFpMenu final : public RowPage {
 public:
  SvcFpMenu() : RowPage("FP", fp_pages::kFpPageRows) {}

  // A failed read leaves the stored value and sounds no beep.
  void OnChildCommand(int key) override {
    if (key != kTemperatureKey) return;
    double value = 0.0;
    ::Scpi("DIAG:SERV:A1:TEMP").Query() >> value;
    fp_pages::StoredTemperature() = value;
    BeepOnComplete();
  }

  void OnChildUpdateCmdUI(int key, MenuMgr::ICmdUI& ui) override {
    if (key == kTemperatureKey) ui.SetValueText(EngValue(fp_pages::StoredTemperature(), 5));
  }

 private:
  static constexpr int kTemperatureKey = 2;
};

PagePtr MakeSvcFpMenu() { return std::make_unique<SvcFpMenu>(); }

namespace {
namespace tr_pages {

PagePtr MakeDisplay() {
  return std::make_unique<RowPage>("Display", std::initializer_list<Key>{
                                                  Scpi("DIAG:SERV:TR:WIDE:VID:SPAN:DISP:STAT", "Wide Video Span"),
                                                  Scpi("DIAG:SERV:TR:NARR:VID:SPAN:DISP:STAT", "Narrow Video Span"),
                                              });
}

PagePtr MakeCorrection() {
  return std::make_unique<RowPage>("Correction", std::initializer_list<Key>{
                                                     Scpi("DIAG:SERV:TR:WIDE:VID:JITC", "Wide Video Jitter"),
                                                     Scpi("DIAG:SERV:TR:NARR:VID:JITC", "Narrow Video Jitter"),
                                                 });
}

}  // namespace tr_pages
}  // namespace

PagePtr MakeSvcTrMenu() {
  return std::make_unique<RowPage>("TR", std::initializer_list<Key>{
                                             Sub(&tr_pages::MakeDisplay),
                                             Sub(&tr_pages::MakeCorrection, true),
                                             Scpi("DIAG:SERV:TR:DOSP", "Data on smpl. points", true),
                                             Scpi("DIAG:SERV:TR:RAV", "Reprocess Valid"),
                                         });
}

}  // namespace SkeyMenu::Service
