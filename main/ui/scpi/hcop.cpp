// The HCOPy root: thin commands over the hard copy (HCopy). The print key
// runs HCOPy:capture at once, so the image shows the screen before any
// menu opens, and the Print soft key runs HCOPy:doprint, which prints that
// capture. HCOPy:SDUMp:DATA? answers the screen as a BMP, PNG or GIF file,
// never inverted.
#include "ui/scpi/hcop.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/BrellEventHost.h"
#include "base/ProgramContext.h"
#include "hardcopy/dibutil.h"
#include "hardcopy/hcopy.h"
#include "ui/scpi/MmemFile.h"
#include "ui/scpi/WaitCursor.h"
#include "ui/scpi/brell_ScpiVar.h"

namespace {

// The registry's hard copy (in the program context); null outside the
// program, where nothing is captured or printed.
const std::shared_ptr<HCopy>& HardCopy() { return BrellContext::Current().hardcopy; }

// A method that runs an action (no values).
class HcopAction : public ScpiMethod {
 public:
  HcopAction(const char* description, void (*action)(ScpiItem&), std::initializer_list<int> errors)
      : description_(description), action_(action), errors_(errors) {}
  void Init() override {
    if (description_) SetDescription(description_);
    for (int n : errors_) AddErrorNumber(n);
  }
  void Apply() override { action_(*this); }

 private:
  const char* description_;
  void (*action_)(ScpiItem&);
  std::vector<int> errors_;
};

// The print of IMMediate (the screen as it is now) and doprint (the held
// capture, else the screen now): 40 while the printer is busy or faulty, 41
// when the print fails, is aborted or does not finish in time.
void Print(ScpiItem& item, bool current) {
  const std::shared_ptr<HCopy>& hcopy = HardCopy();
  if (!hcopy || hcopy->IsPrinterBusy()) ThrowScpiError(scpi_errors::kPrinterError, &item);
  if (current) hcopy->DiscardCapture();
  if (!PrintOnWorkerThread(hcopy)) ThrowScpiError(scpi_errors::kPrintFailed, &item);
}

}  // namespace

class SCPI_HCOPy : public ScpiNode {
 public:
  class SCPI_IMAGe;
  class SCPI_SDUMp;
  void Init() override;
};

class SCPI_HCOPy::SCPI_IMAGe : public brell_ScpiVar<ScpiVar_ENUM> {
 public:
  void Init() override {
    SetDescription("Select print image type");
    SetEnumList(ScpiEnum(0L), "NORMal|INVert");
    SetValueLabels("OFF|ON");
  }
  void Apply() override {
    if (HardCopy()) HardCopy()->SetInvert(static_cast<int>(GetValue().index));
  }
};

class SCPI_HCOPy::SCPI_SDUMp : public ScpiNode {
 public:
  class SCPI_DATA;
  void Init() override;
};

class SCPI_HCOPy::SCPI_SDUMp::SCPI_DATA : public ScpiMethod {
 public:
  // The answer's block; more than 8 MiB is refused with -223.
  using Data = BrellScpiCommon::HeldBlock;

  // The file format asked for: GIF (the default), BMP or PNG.
  class Format : public brell_ScpiVar<ScpiVar_ENUM> {
   public:
    void Init() override { SetEnumList(ScpiEnum(0L), "GIF|BMP|PNG"); }
  };

  void Init() override {
    SetDescription("query display image data");
    SetNoPreset();
    SetNoSave();
    AddErrorNumber(scpi_errors::kExecutionError);
    AddErrorNumber(scpi_errors::kTooMuchData);
    format_ = &Add<Format>("fmt");
    MarkParametersSetOnly();
    data_ = &Add<Data>("data");
  }
  void PostInit() override {
    ScpiMethod::PostInit();
    SetQueryOnly();
  }
  void Query(ScpiArgs& args) override {
    ScpiMethod::Query(args);
    data_->Release();  // a screen image is not kept between queries
  }
  void Update() override {
    BrellScpiCommon::WaitCursor wait;
    const long format = format_->GetValue().index;  // 0 GIF, 1 BMP, 2 PNG
    if (!HardCopy()) ThrowScpiError(scpi_errors::kExecutionError, this);
    HCopy& hcopy = *HardCopy();
    hcopy.DiscardCapture();
    // The block is never inverted, whatever HCOPy:IMAGe says.
    const int invert = hcopy.IsInverted() ? 1 : 0;
    hcopy.SetInvert(0);
    std::string bytes;
    const bool saved = hcopy.EncodeImage(format == 2 ? HCopy::kPng : HCopy::kBmp, bytes);
    hcopy.SetInvert(invert);
    if (!saved) ThrowScpiError(scpi_errors::kExecutionError, this);
    if (format == 0) {
      BrellHcopy::Dib dib;
      std::string gif, error;
      if (!BrellHcopy::DibFromBmpFile(bytes, dib) || !BrellHcopy::EncodeGif(dib, gif, error))
        ThrowScpiError(scpi_errors::kExecutionError, this);
      bytes.swap(gif);
    }
    data_->Hold(ScpiBlock(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  }

 private:
  Format* format_ = nullptr;
  Data* data_ = nullptr;
};

void SCPI_HCOPy::SCPI_SDUMp::Init() { Add<SCPI_DATA>("DATA"); }

void SCPI_HCOPy::Init() {
  Add<HcopAction>("ABORt", "Abort printing", [](ScpiItem&) { if (HardCopy()) HardCopy()->Abort(); },
                  std::initializer_list<int>{});
  Add<HcopAction>(
      "IMMediate", "Print screen image", [](ScpiItem& item) { Print(item, true); },
      std::initializer_list<int>{scpi_errors::kPrinterError, scpi_errors::kPrintFailed});
  Add<SCPI_IMAGe>("IMAGe");
  Add<SCPI_SDUMp>("SDUMp");
  Add<HcopAction>(
      "doprint", nullptr, [](ScpiItem& item) { Print(item, false); },
      std::initializer_list<int>{scpi_errors::kPrinterError, scpi_errors::kPrintFailed})
      .SetHidden();
  Add<HcopAction>(
      "capture", nullptr,
      [](ScpiItem&) {
        if (HardCopy()) HardCopy()->Capture();
      },
      std::initializer_list<int>{});
}

std::unique_ptr<ScpiItem> CreateScpiRoot_HCOPy() {
  return ScpiMgr::MakeScpiRoot<SCPI_HCOPy>("ui\\scpi\\hcop", "HCOPy");
}

namespace BrellHcop {

void StoreScreenImage(ScpiItem& leaf, std::string_view name, ImageSource source) {
  std::string path(name);
  if (!MMEM::CheckMmemPath(path)) ThrowScpiError(scpi_errors::kFileNameError, &leaf);
  const bool png = MMEM::HasExtension(path, "PNG");
  if (!png && !MMEM::HasExtension(path, "BMP")) ThrowScpiError(scpi_errors::kFileNameError, &leaf);
  if (!HardCopy()) ThrowScpiError(scpi_errors::kFailedToWriteFile, &leaf);
  HCopy& hcopy = *HardCopy();
  if (source == ImageSource::Now) {
    hcopy.DiscardCapture();
  } else if (!hcopy.HasCapture()) {
    if (BrellEvent::IEventHost* host = BrellEvent::GetEventHost()) host->UpdateView("root");
    hcopy.Capture();
  }
  std::string bytes;
  if (!hcopy.EncodeImage(png ? HCopy::kPng : HCopy::kBmp, bytes) || MMEM::ReplaceFile(path, bytes) != 0)
    ThrowScpiError(scpi_errors::kFailedToWriteFile, &leaf);
}

}  // namespace BrellHcop
