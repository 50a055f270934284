// DIAGnostic:SERVice:HANDler: pulses, masks and the PASS/FAIL line of the
// handler connector, its reset, mode and debug values, and the internal
// test with its report. Every command takes the digital I/O object anew;
// without one it does nothing and a query answers the value last set.
#include <memory>
#include <optional>
#include <string>

#include "ScpiMgr/ScpiStream.h"
#include "anapci/anapci.h"
#include "base/ProgramContext.h"
#include "hw/analog/common/IgnoreResult.h"
#include "stx/assert.h"
#include "stx/string.h"
#include "ui/scpi/MeasRestartGuard.h"
#include "ui/scpi/cont.h"
#include "ui/scpi/diag/DiagKit.h"
#include "ui/scpi/diag/DiagTree.h"
#include "ui/scpi/diag/PortTest.h"

namespace BrellDiag {
namespace {

using BrellScpiCont::HandlerPort;
using Operation = HRESULT (IAnapciIo24::*)();
using Getter = HRESULT (IAnapciIo24::*)(long*);
using Setter = HRESULT (IAnapciIo24::*)(long);

EtResults& Results() { return BrellContext::Current().Part<EtResults>(); }

std::optional<long> Read(Getter get) {
  CAnapciPtr<IAnapciIo24> port = HandlerPort();
  if (!port) return std::nullopt;
  long value = 0;
  AnaHw::IgnoreResult((port.Get()->*get)(&value), AnaHw::Unchecked::kHandlerPort);
  return value;
}

std::unique_ptr<ScpiItem> SetOnly(const char* description, std::function<void(ScpiItem&)> run) {
  return std::make_unique<Method>(LeafAttr{.description = description, .setOnly = true}, RowList{}, RowList{},
                                  [run = std::move(run)](ScpiItem& method) { run(method); }, nullptr);
}

std::unique_ptr<ScpiItem> Pulse(const char* description, Operation pulse) {
  return SetOnly(description, [pulse](ScpiItem&) {
    if (CAnapciPtr<IAnapciIo24> port = HandlerPort())
      AnaHw::IgnoreResult((port.Get()->*pulse)(), AnaHw::Unchecked::kHandlerPort);
  });
}

// A MASK node with its [STATe]: stored only, or kept by the object.
std::unique_ptr<ScpiItem> Mask(const char* description, Setter set = nullptr, Getter get = nullptr) {
  ApplyFn<bool> apply;
  UpdateFn<bool> update;
  if (set)
    apply = [set](ScpiItem&, const bool& on) {
      if (CAnapciPtr<IAnapciIo24> port = HandlerPort())
        AnaHw::IgnoreResult((port.Get()->*set)(on ? 1 : 0), AnaHw::Unchecked::kHandlerPort);
    };
  if (get) update = [get](ScpiItem&) -> std::optional<bool> {
    const std::optional<long> v = Read(get);
    return v ? std::optional<bool>(*v != 0) : std::nullopt;
  };
  return Node(Rows(OptionalLeaf("STATe", Bool({.description = description}, false, apply, update))));
}

std::unique_ptr<ScpiItem> Strobe(const char* pulse, Operation operation, const char* mask, Setter set = nullptr,
                                 Getter get = nullptr) {
  return Node(Leaf("SIGNal", Pulse(pulse, operation)), Leaf("MASK", Mask(mask, set, get)));
}

// PASSfail[:DATA]: the line with its strobe unless PSTRobe:MASK is ON.
std::unique_ptr<ScpiItem> PassFail(ScpiNode& handler) {
  const LeafAttr attr{.description = "Set data to PASS/FAIL.", .setOnly = true};
  return Int(attr, {0, 1, 0, 1}, [&handler](ScpiItem&, const long& v) {
    CAnapciPtr<IAnapciIo24> port = HandlerPort();
    if (!port) return;
    bool masked = false;
    ScpiLeafOnly("PSTRobe:MASK:STATe", &handler).Query() >> masked;
    if (masked)
      AnaHw::IgnoreResult(port->SetPassFail(v ? 1 : 0), AnaHw::Unchecked::kHandlerPort);
    else
      AnaHw::IgnoreResult(port->SetPassFailStrobed(v ? 1 : 0), AnaHw::Unchecked::kHandlerPort);
  });
}

std::unique_ptr<ScpiItem> PassFailNoStrobe() {
  const LeafAttr attr{.description = "Set data to PASS/FAIL without PASS/FAIL STROBE.", .setOnly = true};
  return Int(attr, {0, 1, 0, 1}, [](ScpiItem&, const long& v) {
    if (CAnapciPtr<IAnapciIo24> port = HandlerPort())
      AnaHw::IgnoreResult(port->SetPassFail(v ? 1 : 0), AnaHw::Unchecked::kHandlerPort);
  });
}

std::unique_ptr<ScpiItem> Reset() {
  const LeafAttr event{.description = "Examine whether reset has been asserted.", .queryOnly = true};
  return Node(Leaf("EVENt", Int(event, {0, 1, 0, 1}, nullptr,
                                [](ScpiItem&) -> std::optional<long> {
                                  const std::optional<long> v = Read(&IAnapciIo24::GetResetEvent);
                                  return v ? std::optional<long>(*v < 0 ? 0 : *v > 1 ? 1 : *v) : std::nullopt;
                                })),
              OptionalLeaf("EXECute", SetOnly("Reset HANDler", [](ScpiItem&) {
                             if (CAnapciPtr<IAnapciIo24> port = HandlerPort()) ResetPulse(*port.Get());
                           })));
}

std::unique_ptr<ScpiItem> Debug() {
  return Str({.description = "Return debug string.", .queryOnly = true, .keepOnPreset = true}, "", nullptr,
             [](ScpiItem&) -> std::optional<std::string> {
               CAnapciPtr<IAnapciIo24> port = HandlerPort();
               if (!port) return std::nullopt;
               long active = 0, id = 0, fail = 0, from = 0, to = 0;
               AnaHw::IgnoreResult(port->GetDebugInfo(&active, &id, &fail, &from, &to),
                                   AnaHw::Unchecked::kHandlerPort);
               return stx::format("active = %ld, id = 0x%02lx, fail = %ld, retry = %ld to %ld", active,
                                  static_cast<unsigned long>(id), fail, from, to);
             });
}

std::unique_ptr<ScpiItem> Mode() {
  return Enum({.description = "AN or AD", .queryOnly = true, .keepOnPreset = true}, "AN|AD", "", nullptr,
              [](ScpiItem&) -> std::optional<ScpiEnum> {
                const std::optional<long> v = Read(&IAnapciIo24::GetMode);
                return v ? std::optional<ScpiEnum>(ScpiEnum(*v ? "AN" : "AD")) : std::nullopt;
              });
}

// ET:EXECute pauses the measurement while the tests drive the connector.
void ExecuteTest(ScpiItem& method) {
  CAnapciPtr<IAnapciIo24> port = HandlerPort();
  if (!port) return;
  if (!STX_VERIFY_MSG(method.GetUserAttr(), "GetUserAttr().bMeasRestart")) return;
  MeasRestartGuard pause(nullptr);
  RunInternalTest(*port.Get(), Results());
}

void ReportData(ScpiItem& method) {
  const ETPortConst port;
  const PortWord word = Results().failWord;
  const struct {
    const char* name;
    PortWord mask;
    int shift;
  } fields[] = {{"err_a", port.maskA, port.shiftA},
                {"err_b", port.maskB, port.shiftB},
                {"err_e", port.maskE, port.shiftE},
                {"err_s", port.maskS, port.shiftS},
                {"err_x", port.maskX, port.shiftX}};
  for (const auto& field : fields) SetOutput(method, field.name, static_cast<long>((word & field.mask) >> field.shift));
}

std::unique_ptr<ScpiItem> InternalTest() {
  auto execute = std::make_unique<Method>(
      LeafAttr{.description = "Execute internal test", .restart = true, .setOnly = true}, RowList{}, RowList{},
      &ExecuteTest, nullptr);
  auto data = std::make_unique<Method>(
      LeafAttr{.description = "Return error code of ET", .queryOnly = true}, RowList{},
      Rows(Leaf("err_a", IntParam()), Leaf("err_b", IntParam()), Leaf("err_e", IntParam()),
           Leaf("err_s", IntParam()), Leaf("err_x", IntParam())),
      nullptr, &ReportData);
  return Node(
      Leaf("EXECute", std::move(execute)),
      Leaf("FAIL", Bool({.description = "Return true if ET failed", .queryOnly = true}, false, nullptr,
                        [](ScpiItem&) -> std::optional<bool> { return Results().failed; })),
      Leaf("REPort",
           Node(Leaf("CLEar", SetOnly("Clear ET result", [](ScpiItem&) { ClearEtReport(Results()); })),
                Leaf("ERRor", Str({.description = "Return a message from error message queue dedicated to ET",
                                   .queryOnly = true},
                                  "", nullptr,
                                  [](ScpiItem&) -> std::optional<std::string> { return TakeEtMessage(Results()); })),
                Leaf("DATA", std::move(data)))));
}

}  // namespace

void BuildHandler(ScpiNode& handler) {
  AddRows(handler,
          Rows(Leaf("ET", InternalTest()),
               Leaf("DSTRobe", Strobe("Pulse data strobe.", &IAnapciIo24::PulseDataStrobe,
                                      "Mask data strobe by DATA command.")),
               Leaf("PASSfail", Node(Leaf("NSTRobe", Node(Leaf("DATA", PassFailNoStrobe()))),
                                     OptionalLeaf("DATA", PassFail(handler)))),
               Leaf("PSTRobe", Strobe("Pulse PASS/FAIL strobe.", &IAnapciIo24::PulsePassFailStrobe,
                                      "Mask PASS/FAIL strobe by PASSfail:DATA command.")),
               Leaf("SEND", Strobe("Pulse SWEEP END.", &IAnapciIo24::PulseSweepEnd,
                                   "Mask SWEEP END command from DSP.", &IAnapciIo24::SetSendMask,
                                   &IAnapciIo24::GetSendMask)),
               Leaf("RESet", Reset()), Leaf("DEBug", Debug()), Leaf("MODE", Mode())));
}

}  // namespace BrellDiag
