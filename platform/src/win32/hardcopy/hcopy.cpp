#include "hardcopy/hcopy.h"

#include <condition_variable>
#include <memory>
#include <system_error>
#include <thread>

#include "fs/home.h"
#include "gdi/image.h"
#include "hardcopy/PngUtil.h"
#include "print/print.h"

namespace {

constexpr char kJobName[] = "Maxtrel Printer Job";
// Status bits that make the printer unusable: error, paper jam, paper out,
// paper problem, offline, output bin full, not available, no toner, out of
// memory, door open.
constexpr DWORD kPrinterFaults = 0x6418DA;

// The default printer's name; empty without one.
std::string DefaultPrinterName() {
  char name[221];
  DWORD size = sizeof name;
  return GetDefaultPrinterA(name, &size) ? std::string(name) : std::string();
}

// The instrument's own jobs carry its home as their owner: one instrument
// runs per home, so the jobs of other instruments and programs sharing the
// printer are never taken for its own.
std::string JobOwner() { return torva_fs::InstrumentHome().string(); }

}  // namespace

HCopy::HCopy() = default;

HCopy::~HCopy() {
  Abort();
  DiscardCapture();
}

void HCopy::SetWindow(HWND window) { window_ = window; }

bool HCopy::SetInvert(int mode) {
  invertMode_ = mode;
  invert_ = mode != 0;
  return invert_;
}

bool HCopy::HasCapture() {
  std::scoped_lock lock(imageLock_);
  return image_.has_value();
}

void HCopy::DiscardCapture() {
  std::scoped_lock lock(imageLock_);
  image_.reset();
}

bool HCopy::Capture() {
  std::scoped_lock lock(imageLock_);
  image_.reset();
  return GrabImage();
}

// The whole capture window, wherever it stands on the desktop: the host
// window shows all of it, so a screen image is what the user sees. What
// the commands before invalidated is painted first: the message loop would
// paint it only once the queue is empty, after the image was taken.
bool HCopy::GrabImage() {
  if (!window_ || !IsWindow(window_)) return false;
  RedrawWindow(window_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  const torva_gdi::Image whole = torva_gdi::CaptureWindow(window_);
  if (whole.width <= 0 || whole.height <= 0) return false;
  image_ = BrellHcopy::DibFromImage(whole);
  return true;
}

std::optional<BrellHcopy::Dib> HCopy::TakeCapture(bool captureWhenNone) {
  std::optional<BrellHcopy::Dib> dib;
  {
    std::scoped_lock lock(imageLock_);
    if (!image_ && captureWhenNone) GrabImage();
    dib.swap(image_);
  }
  if (dib && invert_) BrellHcopy::InvertDib(*dib);
  return dib;
}

bool HCopy::EncodeImage(Format format, std::string& bytes) {
  const std::optional<BrellHcopy::Dib> dib = TakeCapture(true);
  if (!dib) return false;
  if (format == kPng) return BrellHcopy::EncodeDibPng(*dib, bytes);
  bytes = BrellHcopy::BmpFileOf(*dib);
  return true;
}

bool HCopy::SaveImage(const std::filesystem::path& path, Format format) {
  std::string bytes;
  if (!EncodeImage(format, bytes)) return false;
  std::error_code error;
  return torva_fs::WriteFileAtomic(path, bytes, error);
}

RECT HCopy::PrintRect(int pageWidth, int pageHeight, int lx, int ly, int imageWidth, int imageHeight) {
  const long long width = static_cast<long long>(pageWidth) * 8 / 10;
  RECT rc{};
  rc.left = static_cast<LONG>(width / 10);
  rc.top = pageHeight / 10;
  rc.right = static_cast<LONG>(rc.left + width);
  const long long across = static_cast<long long>(lx) * imageWidth;
  rc.bottom = static_cast<LONG>(rc.top + (across > 0 ? width * ly * imageHeight / across : 0));
  return rc;
}

bool HCopy::PrintImage(const BrellHcopy::Dib& dib, torva_print::PrinterDC* dc) {
  std::unique_ptr<torva_print::PrinterDC> own;
  if (!dc) {
    own = torva_print::PrinterDC::Create(DefaultPrinterName());
    dc = own.get();
  }
  if (!dc) return false;
  const torva_print::PageInfo& page = dc->Page();
  const RECT rc = PrintRect(page.width, page.height, page.dpiX, page.dpiY, dib.header.biWidth, dib.header.biHeight);
  abort_ = false;
  if (!dc->StartDoc(kJobName, JobOwner())) return false;
  bool ok = dc->StartPage();
  const bool drawn = ok && dc->StretchDIBits(rc, dib.header, dib.pixels.data()) > 0;
  ok = ok && dc->EndPage() && !abort_ && dc->EndDoc();
  if (!ok) {
    dc->AbortDoc();
    return false;
  }
  return drawn;
}

bool HCopy::PrintScreen(torva_print::PrinterDC* dc) {
  const std::optional<BrellHcopy::Dib> dib = TakeCapture(false);
  return dib && PrintImage(*dib, dc);
}

bool HCopy::IsPrinterBusy() {
  const std::unique_ptr<torva_print::Printer> printer = torva_print::Printer::Open(DefaultPrinterName());
  torva_print::QueueInfo queue;
  if (!printer || !printer->ReadQueue(queue)) return true;
  return !queue.jobs.empty() || (queue.status & kPrinterFaults) != 0;
}

bool HCopy::Abort() {
  abort_ = true;
  const std::unique_ptr<torva_print::Printer> printer = torva_print::Printer::Open(DefaultPrinterName());
  return printer && printer->Purge(JobOwner());
}

namespace {

// What the UI thread and the print worker share; the worker may outlive
// the wait.
struct PrintWork {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool result = false;
  bool cancelled = false;
};

// The worker's body; no exception leaves the thread (a failure is a
// failed print).
void RunPrintWorker(const std::shared_ptr<HCopy>& owner, const std::shared_ptr<PrintWork>& work) {
  HCopy& hcopy = *owner;
  bool result = false;
  try {
    std::scoped_lock printer(hcopy.PrinterLock());
    bool cancelled = false;
    {
      std::scoped_lock lock(work->mutex);
      cancelled = work->cancelled;
    }
    if (!cancelled) result = hcopy.PrintScreen(nullptr);
  } catch (const std::exception&) {
    result = false;
  }
  std::scoped_lock lock(work->mutex);
  work->result = result;
  work->done = true;
  work->finished.notify_all();
}

}  // namespace

bool PrintOnWorkerThread(const std::shared_ptr<HCopy>& owner, std::chrono::milliseconds limit) {
  if (!owner) return false;
  HCopy& hcopy = *owner;
  if (!hcopy.HasCapture() && !hcopy.Capture()) return false;
  auto work = std::make_shared<PrintWork>();
  try {
    std::thread(RunPrintWorker, owner, work).detach();
  } catch (const std::system_error&) {
    hcopy.DiscardCapture();
    return false;
  }
  std::unique_lock lock(work->mutex);
  if (work->finished.wait_for(lock, limit, [&] { return work->done; })) return work->result;
  work->cancelled = true;
  lock.unlock();
  hcopy.DiscardCapture();
  return false;
}
