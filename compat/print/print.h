#pragma once
// The default printer of the system, stood in by a spool folder, for a host
// that offers the program no printer it could drive. A print becomes image
// files in the folder that a user (or a script watching the folder) takes
// from there:
//
//   <folder>/printer.conf      optional lines "key=value": width and height
//                              of the page in device pixels (at most 20000
//                              each), dpi_x and dpi_y,
//                              status (the printer's status bits, below)
//   <folder>/<id>.job          a queued job: document, owner, pages
//   <folder>/<id>-<n>.png      page n (from 1) of the job
//
// A job stays queued until it is removed: by whoever takes the pages, or by
// a purge of its owner's jobs. Without printer.conf the page is A4 at
// 150 dpi (1240 x 1754) and the status 0.
//
// Thread: any. A PrinterDC belongs to the thread that uses it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gdi/gdi.h"

// The default printer's name (the spool folder's own name) and its
// terminating zero into buffer; *size is the buffer's length on entry. FALSE
// without a default printer, or when the buffer is too small (then *size is
// the length it needs).
BOOL GetDefaultPrinterA(char* buffer, DWORD* size);

// Printer status bits.
constexpr DWORD PRINTER_STATUS_ERROR = 0x00000002;
constexpr DWORD PRINTER_STATUS_PAPER_JAM = 0x00000008;
constexpr DWORD PRINTER_STATUS_PAPER_OUT = 0x00000010;
constexpr DWORD PRINTER_STATUS_PAPER_PROBLEM = 0x00000040;
constexpr DWORD PRINTER_STATUS_OFFLINE = 0x00000080;
constexpr DWORD PRINTER_STATUS_OUTPUT_BIN_FULL = 0x00000800;
constexpr DWORD PRINTER_STATUS_NOT_AVAILABLE = 0x00001000;
constexpr DWORD PRINTER_STATUS_NO_TONER = 0x00040000;
constexpr DWORD PRINTER_STATUS_OUT_OF_MEMORY = 0x00200000;
constexpr DWORD PRINTER_STATUS_DOOR_OPEN = 0x00400000;

namespace torva_print {

// Makes the folder the default printer, and makes the folder (with its
// parents) when it is missing; an empty path leaves the system without
// one. Set at start-up.
void SetDefaultPrinter(const std::filesystem::path& spoolFolder);

struct JobInfo {
  int id = 0;
  std::string document;
  std::string owner;
  int pages = 0;
};

struct QueueInfo {
  DWORD status = 0;
  std::vector<JobInfo> jobs;  // by id
};

// An open printer: its queue and status.
class Printer {
 public:
  // Null when no printer has that name or its folder is missing.
  static std::unique_ptr<Printer> Open(std::string_view name);
  // False when the folder or a job's ticket cannot be read.
  bool ReadQueue(QueueInfo& queue) const;
  // Deletes the jobs whose owner is `owner` with their pages and leaves
  // the others; false when the queue could not be read or a job could not
  // be deleted.
  bool Purge(std::string_view owner) const;

 private:
  friend class PrinterDC;
  explicit Printer(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
};

// The page of a printer in device pixels and pixels per inch.
struct PageInfo {
  int width = 0;
  int height = 0;
  int dpiX = 0;
  int dpiY = 0;
};

// A device context of a printer: a document of pages, each page white until
// images are stretched onto it.
class PrinterDC {
 public:
  // Null when no printer has that name or its folder is missing.
  static std::unique_ptr<PrinterDC> Create(std::string_view name);
  ~PrinterDC();
  PrinterDC(const PrinterDC&) = delete;
  PrinterDC& operator=(const PrinterDC&) = delete;

  const PageInfo& Page() const { return page_; }
  // Queues a job named `document` for `owner`; its id, or 0 when the
  // ticket cannot be written.
  int StartDoc(std::string_view document, std::string_view owner);
  bool StartPage();
  // Stretches a 24-bit uncompressed device-independent bitmap (rows
  // bottom-up for a positive height, padded to 4 bytes) into dest on the
  // page, each page pixel taking the source pixel it falls on, clipped to
  // the page. The number of source rows, 0 when nothing could be drawn.
  int StretchDIBits(const RECT& dest, const BITMAPINFOHEADER& header, const void* bits);
  // Writes the page; false when it could not be written.
  bool EndPage();
  // Completes the job's ticket; false when it could not be written.
  bool EndDoc();
  // Deletes the job and whatever pages it wrote.
  bool AbortDoc();

 private:
  PrinterDC(std::filesystem::path folder, PageInfo page) : folder_(std::move(folder)), page_(page) {}
  bool WriteTicket(int pages);

  std::filesystem::path folder_;
  PageInfo page_;
  int job_ = 0;
  int pagesWritten_ = 0;
  std::string document_;
  std::string owner_;
  std::vector<uint8_t> pixels_;  // RGB of the open page, top row first
};

}  // namespace torva_print
