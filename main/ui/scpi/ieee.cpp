// The IEEE 488.2 common commands under the root "IEEE4882": the parser
// maps each common header to the child of the same letters (*IDN? to
// IEEE4882:IDN). The status commands act on the registers of the session
// that sent them; *RST resets the whole instrument. Two children are run by
// the program itself: "dcas" on a device clear of a port, "ocis" from *CLS,
// *RST and dcas.
#include <utility>

#include "ScpiMgr/ScpiArgs.h"
#include "ScpiMgr/ScpiBridge.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiErrorTable.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "StatusAccess.h"
#include "base/BrellAppEvents.h"
#include "base/BrellEventHost.h"
#include "base/BrellMessages.h"
#include "base/CommonHost.h"
#include "base/DebugOut.h"
#include "base/brell_ver.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/IMeasCtrl.h"
#include "base/MeasFace.h"
#include "kpx/shr.h"
#include "kpx/shr_catalogue.h"
#include "ui/scpi/CommonRoots.h"
#include "ui/scpi/MmemFile.h"
#include "ui/scpi/ResetGuard.h"
#include "ui/scpi/brell_ScpiVar.h"

// The root's classes and helpers. Named, not anonymous, because the root
// is made outside it.
namespace ieee_detail {

using BrellScpiHost::CommonHost;

constexpr long kEventByteMask = 0xFF;
constexpr long kServiceEnableMask = 0xBF;  // bit 6 (RQS) cannot be enabled

// An INT leaf that keeps no value: its set and query go to the sending
// session's registers. A value set must lie in the leaf's range (an enable
// register holds 0 to 255, IEEE 488.2); the parser has rounded a fraction
// already, and a value the register cannot hold is -222 with the register
// unchanged, never cut to its low bits.
class RegisterLeaf : public brell_ScpiVar<ScpiVar_INT> {
 protected:
  void InitRegister(const char* help, bool queryOnly, long maxValue) {
    SetDescription(help);
    min_ = 0;
    max_ = maxValue;
    clip_ = false;
    if (queryOnly) {
      SetQueryOnly();
    } else {
      AddErrorNumber(scpi_errors::kDataOutOfRange);
    }
    SetNoPreset();
    SetNoSave();
  }
  long Take(ScpiArgs& args) const {
    long v = 0;
    args >> v;
    if (v < min_ || v > max_) ThrowScpiError(scpi_errors::kDataOutOfRange, this);
    return v;
  }
};

// Opens the operation-complete gate (IEEE4882:ocis), applying it alone.
void RunOcis() { ScpiLeafOnly("IEEE4882:ocis").Command(); }

class SCPI_IEEE4882 : public ScpiNode {
 public:
  class SCPI_IDN : public brell_ScpiVar<ScpiVar_STR> {
    void Init() override {
      SetDescription("Get model information");
      SetQueryOnly();
      SetNoPreset();
      SetNoSave();
    }
    void Update() override { value_ = brell_ver_get_idn(); }
  };

  // IEEE 488.2 answers "0" when no option is installed.
  class SCPI_OPT : public brell_ScpiVar<ScpiVar_STR> {
    void Init() override {
      SetDescription("Get model option");
      SetQueryOnly();
      SetNoPreset();
      SetNoSave();
    }
    void Update() override {
      const std::string options = brell_ver_get_option_string();
      value_ = options.empty() ? std::string(1, '0') : options;
    }
  };

  class SCPI_TRG : public ScpiMethod {
    void Init() override {
      SetDescription("BUS Trigger");
      AddErrorNumber(scpi_errors::kTriggerIgnored);
    }
    void Apply() override {
      BrellInstr::IMeasurement* meas = CommonHost().GetMeas();
      BrellInstr::IInstrument* instr = meas ? meas->ActiveInstrument() : nullptr;
      if (instr && instr->GetTriggerSource() == BrellInstr::kTrigSourceBus && instr->Trigger()) return;
      ThrowScpiError(scpi_errors::kTriggerIgnored, this);
    }
  };

  // The queue and every event register of the session; conditions,
  // enables and filters stay. Then the operation-complete gate opens.
  class SCPI_CLS : public ScpiMethod {
    void Init() override { SetDescription("Clear Status"); }
    void Set(ScpiArgs& args) override {
      ScpiMethod::Set(args);
      if (Shr_HappeningReporter* reporter = StatusAccess::Sender(args)) reporter->ClearStatus();
    }
    void Apply() override { RunOcis(); }
  };

  class SCPI_ESE : public RegisterLeaf {
    void Init() override {
      InitRegister("Set/Get standard event status enable register. Only bit[0-7] are used.", false, 255);
    }
    void Set(ScpiArgs& args) override {
      const long v = Take(args);
      StatusAccess::SetEnable(args, shr_regStandardEvent, static_cast<uint16_t>(v & kEventByteMask));
    }
    void Query(ScpiArgs& args) override {
      args << static_cast<long>(StatusAccess::GetEnable(args, shr_regStandardEvent) & kEventByteMask);
    }
  };

  class SCPI_ESR : public RegisterLeaf {
    void Init() override {
      InitRegister("Get standard event status register. Only bit[0-7] are used.", true, 255);
    }
    void Query(ScpiArgs& args) override {
      args << static_cast<long>(StatusAccess::ReadEvent(args, shr_regStandardEvent) & kEventByteMask);
    }
  };

  class SCPI_SRE : public RegisterLeaf {
    void Init() override {
      InitRegister(
          "Set/Get service request enable register. Only bit[0-5,7] are used. When query, bit 6 is always 0.",
          false, 255);
    }
    void Set(ScpiArgs& args) override {
      const long v = Take(args);
      StatusAccess::SetEnable(args, shr_regStatusByte, static_cast<uint16_t>(v & kServiceEnableMask));
    }
    void Query(ScpiArgs& args) override {
      args << static_cast<long>(StatusAccess::GetEnable(args, shr_regStatusByte) & kServiceEnableMask);
    }
  };

  // Reading the status byte clears nothing.
  class SCPI_STB : public RegisterLeaf {
    void Init() override { InitRegister("Get status byte register. 8 bits.", true, 255); }
    void Query(ScpiArgs& args) override {
      args << static_cast<long>(StatusAccess::ReadEvent(args, shr_regStatusByte));
    }
  };

  class SCPI_RST : public ScpiMethod {
    void Init() override {
      SetDescription("Reset instrument state");
      AddErrorNumber(scpi_errors::kSystemError);
    }
    void Apply() override;
  };

  // A device clear also ends a running macro, whichever session asked for
  // it: the macro serves the ports' commands while it runs and so receives
  // the clear. Of the runs asked for and not started it drops those of the
  // client the session cleared (the context of its list) serves, and no
  // other session's or former client's.
  class SCPI_dcas : public ScpiMethod {
    void Init() override { SetNoPreset(); }
    void Set(ScpiArgs& args) override {
      session_ = args.context();
      ScpiMethod::Set(args);
    }
    void Apply() override {
      BrellEvent::ClearSessionRuns(std::exchange(session_, nullptr));
      RunOcis();
    }

    const ScpiSession* session_ = nullptr;  // from Set to the Apply that follows it
  };

  // Opens the operation-complete gate and drops a pending *OPC.
  class SCPI_ocis : public ScpiMethod {
    void Init() override { SetNoPreset(); }
    void Apply() override { BrellEvent::PostStatusHappening(BrellScpi::kGateOpen); }
  };

  // *OPC sets Operation Complete at once: no command is overlapped. The
  // automation form passes a dummy value, which is ignored.
  class SCPI_OPC : public brell_ScpiVar<ScpiVar_INT> {
    void Init() override {
      SetDescription(
          "Operation complete query\n"
          "SCPI command has no parameter, but automation property has a dummy parameter.");
      value_ = default_ = 1;
      SetNoPreset();
      SetNoSave();
    }
    void Set(ScpiArgs& args) override {
      if (!args.empty()) {
        long ignored = 0;
        args >> ignored;
      }
      if (Shr_HappeningReporter* reporter = StatusAccess::Sender(args)) reporter->Report(shr_hapOperationComplete);
    }
    void Query(ScpiArgs& args) override { args << 1L; }
  };

  class SCPI_WAI : public ScpiMethod {
    void Init() override { SetDescription("Wait to Continue Command"); }
  };

  // No self test runs on request; the answer is always 0 (passed).
  class SCPI_TST : public brell_ScpiVar<ScpiVar_INT> {
    void Init() override {
      SetDescription("Self-Test Query");
      SetQueryOnly();
      SetNoPreset();
      SetNoSave();
    }
    void Query(ScpiArgs& args) override { args << 0L; }
  };

  // *LRN?: ":SYST:SET " and the state file as a definite-length block, so
  // that the answer sent back unchanged restores the state.
  class SCPI_LRN : public brell_ScpiVar<ScpiVar_BLOCK> {
    void Init() override {
      SetDescription("Learn device setup query");
      AddErrorNumber(scpi_errors::kExecutionError);
      SetQueryOnly();
      SetNoPreset();
      SetNoSave();
    }
    void Update() override;
  };

  void Init() override {
    Add<SCPI_IDN>("IDN");
    Add<SCPI_OPT>("OPT");
    Add<SCPI_TRG>("TRG");
    Add<SCPI_CLS>("CLS");
    Add<SCPI_ESE>("ESE");
    Add<SCPI_ESR>("ESR");
    Add<SCPI_SRE>("SRE");
    Add<SCPI_STB>("STB");
    Add<SCPI_RST>("RST");
    Add<SCPI_dcas>("dcas");
    Add<SCPI_ocis>("ocis");
    Add<SCPI_OPC>("OPC");
    Add<SCPI_WAI>("WAI");
    Add<SCPI_TST>("TST");
    Add<SCPI_LRN>("LRN");
  }
};

}  // namespace ieee_detail

namespace {

// Closes the instruments' bulk update also when the preset raises, so that
// a failed reset never leaves them without redraws. The closing redraw may
// raise too: while the preset's own error is on its way it is dropped (that
// error is the one reported), otherwise it is the reset's error.
class BulkAll {
 public:
  explicit BulkAll(BrellInstr::IMeasurement* meas) : meas_(meas), unwinding_(std::uncaught_exceptions()) {
    if (meas_) meas_->BeginBulkAll();
  }
  ~BulkAll() noexcept(false) {
    if (!meas_) return;
    try {
      meas_->EndBulkAll();
    } catch (const ScpiException&) {
      if (std::uncaught_exceptions() == unwinding_) throw;
    }
  }
  BulkAll(const BulkAll&) = delete;
  BulkAll& operator=(const BulkAll&) = delete;

 private:
  BrellInstr::IMeasurement* meas_;
  int unwinding_;
};

// The downconverter input is switched back on after a preset when the
// downconverter is connected (only once its SENSe commands exist).
void RestoreDownconverterInput() {
  if (!FindScpiNodeByPath("SENS:DCON:connect")) return;
  bool connected = false;
  Scpi("SENS:DCON:connect").Query() >> connected;
  if (connected) (Scpi("SENS:DCON:STAT") << true).Command();
}

}  // namespace

// Triggers suspended and DC sources held for the whole reset; the
// measurement hardware first, then every preset item of the tree. Hardware
// that did not reset or refused a preset value is a System error once the
// rest of the reset is done (inside another reset, that one reports it).
void ieee_detail::SCPI_IEEE4882::SCPI_RST::Apply() {
  CDebugTimer whole(BRELL_DEBUG_LABEL("*RST"));
  BrellScpiHost::CResetGuard guard;
  AnaHw::Status hardware = ANA_S_OK;
  {
    CDebugTimer timer(BRELL_DEBUG_LABEL("*RST: IMeasCtrl::Reset"));
    IMeasCtrl* ctrl = nullptr;
    if (GetMeasCtrl(&ctrl) == ANA_S_OK && ctrl) hardware = ctrl->Reset();
    if (FAILED(hardware)) BrellScpiHost::NoteRefusal();
  }
  BrellInstr::IMeasurement* meas = CommonHost().GetMeas();
  {
    CDebugTimer timer(BRELL_DEBUG_LABEL("*RST: ScpiMgr::Preset"));
    BulkAll bulk(meas);
    ScpiMgr::Preset();
  }
  if (meas) meas->ResetAllMarkers();
  RestoreDownconverterInput();
  RunOcis();
  if (HWND main = CommonHost().GetMainHwnd()) PostMessage(main, BrellMessages().mainResetSoftkeys, 0, 0);
  guard.RaiseRefusals(this);
}

namespace {

constexpr uint64_t kLargestLearnedFile = 999999999;  // nine digits of count

// The state file the learn query answers, written by MMEMory:STORe:STATe
// into a temporary file of the home that is removed on every way out.
class LearnFile {
 public:
  explicit LearnFile(ScpiItem& leaf) : leaf_(leaf), name_(MMEM::MakeTempFileNameLike("sta")) {
    if (name_.empty() || !MMEM::FileExists(name_)) ThrowScpiError(scpi_errors::kExecutionError, &leaf_);
  }
  ~LearnFile() { MMEM::RemoveFile(name_); }
  LearnFile(const LearnFile&) = delete;
  LearnFile& operator=(const LearnFile&) = delete;

  void Fill(ScpiBlock& block) {
    try {
      (ScpiLeafOnly("MMEM:STOR:STAT") << name_).Command();
    } catch (const ScpiException&) {
      ThrowScpiError(scpi_errors::kExecutionError, &leaf_);
    }
    uint64_t size = 0;
    if (MMEM::GetFileSizeBytes(name_, size) != 0 || size < 1 || size > kLargestLearnedFile)
      ThrowScpiError(scpi_errors::kExecutionError, &leaf_);
    const std::string count = std::to_string(size);
    const std::string head = ":SYST:SET #" + std::to_string(count.size()) + count;
    block.assign(head.begin(), head.end());
    std::vector<unsigned char> bytes;
    if (MMEM::ReadFileToBytes(name_, bytes) != 0 || bytes.size() != size)
      ThrowScpiError(scpi_errors::kExecutionError, &leaf_);
    block.insert(block.end(), bytes.begin(), bytes.end());
  }

 private:
  ScpiItem& leaf_;
  std::string name_;
};

}  // namespace

void ieee_detail::SCPI_IEEE4882::SCPI_LRN::Update() { LearnFile(*this).Fill(value_); }

std::unique_ptr<ScpiItem> CreateScpiRoot_IEEE4882() {
  return ScpiMgr::MakeScpiRoot<ieee_detail::SCPI_IEEE4882>("ui\\scpi\\ieee", "IEEE4882");
}
