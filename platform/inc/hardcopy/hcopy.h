#pragma once
// The hard copy: the one place where the instrument turns its screen into
// an image. It captures the main window's framebuffer into a 24-bit bitmap
// held in memory, writes that bitmap as BMP or PNG, and prints it on the
// default printer (compat/print: a spool folder); it also answers whether
// that printer is ready and purges the instrument's own jobs from it.
//
// The held capture is none or one bitmap. Capture() makes it held (and a
// save or print that finds none captures first); every save and every print
// consume it, so a capture taken when the print key is pressed is what the
// next print or save shows. The image lock guards it from the print worker.
//
// The program's registry owns the one hard copy (its program context holds
// it); it is shared with the print worker, which may outlive a wait.
//
// Thread: UI thread, except the print body, which runs on the print worker
// (PrintOnWorkerThread).
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "gdi/gdi.h"
#include "hardcopy/dibutil.h"

namespace torva_print {
class PrinterDC;
}

class HCopy {
 public:
  enum Format { kBmp = 0, kPng = 1 };

  // Nothing captured, no window; the owner purges the instrument's old jobs
  // (Abort) when it starts.
  HCopy();
  virtual ~HCopy();
  HCopy(const HCopy&) = delete;
  HCopy& operator=(const HCopy&) = delete;

  // The window whose framebuffer a capture copies (the main window, given
  // at start-up); without one nothing can be captured.
  void SetWindow(HWND window);
  // Saves and prints complement the image while the mode is not 0; returns
  // whether they do.
  bool SetInvert(int mode);
  bool IsInverted() const { return invert_; }

  bool HasCapture();
  void DiscardCapture();
  // Captures the window now, replacing any held capture; false when there
  // is no window or it shows nothing.
  bool Capture();

  // The held capture (captured now when none is held), complemented when
  // inverting, as the bytes of a BMP or PNG file; consumes the capture
  // whether or not it succeeds.
  bool EncodeImage(Format format, std::string& bytes);
  // The same written to path through a temporary file renamed into place,
  // so a failure keeps the old file and leaves no partial one.
  bool SaveImage(const std::filesystem::path& path, Format format);

  // Prints the held capture on the printer's context (the default
  // printer's when null) under the job name "Maxtrel Printer Job";
  // consumes the capture. Never captures: PrintOnWorkerThread does that on
  // the UI thread first. Runs on the print worker.
  bool PrintScreen(torva_print::PrinterDC* dc);
  // Busy when there is no default printer, it cannot be opened, its queue
  // cannot be read, it holds a job, or its status reports a fault.
  bool IsPrinterBusy();
  // Raises the abort flag and deletes the instrument's own jobs from the
  // default printer's queue (those of other programs stay); whether that
  // succeeded.
  bool Abort();

  // The print rectangle of a w x h image on a page of W x H device pixels
  // with lx, ly pixels per inch: 80% of the page wide, 8% of the page from
  // the left, 10% of the page height from the top, the image's aspect
  // kept in inches.
  static RECT PrintRect(int pageWidth, int pageHeight, int lx, int ly, int imageWidth, int imageHeight);

  // The printer lock: held by the print worker while it prints.
  std::mutex& PrinterLock() { return printerLock_; }

 private:
  // Grabs the window into the held capture; the image lock is held.
  bool GrabImage();
  // Takes the held capture out (capturing first when allowed and none is
  // held); complemented when inverting.
  std::optional<BrellHcopy::Dib> TakeCapture(bool captureWhenNone);
  bool PrintImage(const BrellHcopy::Dib& dib, torva_print::PrinterDC* dc);

  std::mutex imageLock_;
  std::optional<BrellHcopy::Dib> image_;
  std::mutex printerLock_;
  std::atomic<bool> abort_{false};
  int invertMode_ = 0;
  std::atomic<bool> invert_{false};  // read by the print worker
  HWND window_ = nullptr;
};

// How long the UI thread waits for a print.
inline constexpr std::chrono::seconds kPrintWaitLimit{60};

// Makes sure a capture is held (capturing now on this, the UI, thread),
// prints it on a worker thread and waits for it at most `limit`; false when
// the print failed, no worker could start, or the limit passed (the capture
// is then dropped, and the late worker prints nothing).
bool PrintOnWorkerThread(const std::shared_ptr<HCopy>& hcopy, std::chrono::milliseconds limit = kPrintWaitLimit);
