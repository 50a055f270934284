/*
 * Turns a print into a ticket and PNG files in a spool folder, and reads the queue back from those
 * files, so jobs that another process put there count too. PrinterDC::Create copies the folder and
 * page size; StartDoc claims an id, each page then goes through StartPage, StretchDIBits and
 * EndPage, and EndDoc leaves the finished job in the folder. A non-zero job_ marks an open
 * document and a non-empty pixels_ an open page, and the methods check these two to keep that
 * order. The default printer's folder is state shared by the process.
 */
#include "print/print.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <istream>
#include <mutex>
#include <new>
#include <sstream>
#include <system_error>

#include "fs/home.h"
#include "fs/regular_file.h"
#include "gdi/image.h"

namespace torva_print {
namespace {

// The system's default printer: the spool folder that stands in for it,
// empty when there is none. mutex guards folder.
// Thread: any thread.
struct DefaultPrinterState {
  std::mutex mutex;
  std::filesystem::path folder;
};

DefaultPrinterState& DefaultPrinter() {
  static DefaultPrinterState state;
  return state;
}

// Returns a copy taken under the lock, so callers can work on the disk without holding it.
std::filesystem::path CurrentDefault() {
  DefaultPrinterState& printer = DefaultPrinter();
  std::scoped_lock lock(printer.mutex);
  return printer.folder;
}

// The folder of the printer of that name; empty when there is none.
std::filesystem::path FolderOf(std::string_view name) {
  const std::filesystem::path folder = CurrentDefault();
  if (folder.empty() || name != folder.filename().string()) return {};
  std::error_code error;
  return std::filesystem::is_directory(folder, error) ? folder : std::filesystem::path{};
}

// "key=value" lines; a line without "=" is skipped. Only a regular file is
// read: a FIFO in the spool folder is refused at once, never waited on.
std::vector<std::pair<std::string, std::string>> ReadSettings(const std::filesystem::path& file) {
  std::vector<std::pair<std::string, std::string>> settings;
  torva_fs::RegularFileReader reader;
  std::error_code error;
  if (!reader.Open(file, error)) return settings;
  std::istream in(&reader);
  std::string line;
  while (std::getline(in, line)) {
    // The first '=' splits the line, so a value may hold more of them: "document=a=b" gives "a=b".
    const size_t eq = line.find('=');
    if (eq != std::string::npos) settings.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return settings;
}

// A whole number in C notation (decimal, 0x hexadecimal); false for
// anything else.
bool ParseNumber(const std::string& text, unsigned long& value) {
  try {
    size_t used = 0;
    // Base 0 lets the prefix choose the notation: "0x80" is 128. stoul stops at the first
    // character it cannot use, so used shows whether text is left over, as in "96dpi".
    value = std::stoul(text, &used, 0);
    return used == text.size();
  } catch (const std::exception&) {
    return false;
  }
}

// The largest page side in device pixels: A3 at 1200 dpi.
constexpr unsigned long kLargestPage = 20000;

struct PrinterConf {
  PageInfo page{1240, 1754, 150, 150};
  DWORD status = 0;
};

// Starts from the defaults and replaces a field for each usable line: a missing file, an unknown
// key or a bad number changes nothing, and of two good lines for one key the later wins.
PrinterConf ReadConf(const std::filesystem::path& folder) {
  PrinterConf conf;
  for (const auto& [key, text] : ReadSettings(folder / "printer.conf")) {
    unsigned long value = 0;
    if (!ParseNumber(text, value)) continue;
    // 0 stands for out of range. The bound covers the dpi values too, and it keeps the buffer of
    // StartPage to at most 20000 * 20000 * 3 bytes.
    const int positive = value > 0 && value <= kLargestPage ? static_cast<int>(value) : 0;
    if (key == "width" && positive) conf.page.width = positive;
    if (key == "height" && positive) conf.page.height = positive;
    if (key == "dpi_x" && positive) conf.page.dpiX = positive;
    if (key == "dpi_y" && positive) conf.page.dpiY = positive;
    // Status bits are not a size, so 0 and values above kLargestPage are taken as well.
    if (key == "status") conf.status = static_cast<DWORD>(value);
  }
  return conf;
}

// The id of a job ticket's name ("<id>.job"), 0 for any other name.
int TicketId(const std::filesystem::path& file) {
  if (file.extension() != ".job") return 0;
  const std::string stem = file.stem().string();
  int id = 0;
  // The whole stem must be a positive number: "12.job" gives 12, while "12a.job", "-3.job" and
  // "0.job" give 0.
  const auto [end, ec] = std::from_chars(stem.data(), stem.data() + stem.size(), id);
  return ec == std::errc{} && end == stem.data() + stem.size() && id > 0 ? id : 0;
}

// The text of a ticket value kept to one line.
std::string OneLine(std::string_view text) {
  // A line break in a document's name would start a new ticket line, which could then be read as a
  // setting such as "pages=5".
  std::string line(text);
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::replace(line.begin(), line.end(), '\r', ' ');
  return line;
}

std::filesystem::path PageFile(const std::filesystem::path& folder, int job, int page) {
  return folder / (std::to_string(job) + "-" + std::to_string(page) + ".png");
}

// Removes a job's pages and then its ticket.
bool DeleteJob(const std::filesystem::path& folder, const JobInfo& job) {
  std::error_code error;
  bool removed = true;
  // Page 1 is tried even when the ticket says 0 pages, since EndPage writes a page before it
  // updates the count. Removing a file that does not exist is no error.
  for (int page = 1; page <= std::max(job.pages, 1); ++page) {
    std::filesystem::remove(PageFile(folder, job.id, page), error);
    removed = removed && !error;
  }
  // While the ticket exists StartDoc cannot take the id, so the loop above cannot catch a new
  // job's pages.
  std::filesystem::remove(folder / (std::to_string(job.id) + ".job"), error);
  return removed && !error;
}

}  // namespace

void SetDefaultPrinter(const std::filesystem::path& spoolFolder) {
  std::filesystem::path folder = spoolFolder.lexically_normal();
  // A trailing slash, as in "home/spool/", leaves the last part empty; the parent path
  // "home/spool" then gives the printer its name.
  if (!folder.empty() && folder.filename().empty()) folder = folder.parent_path();
  // A printer that was just named has no folder yet; a failure shows as
  // the printer missing when it is opened.
  std::error_code error;
  if (!folder.empty()) std::filesystem::create_directories(folder, error);
  DefaultPrinterState& printer = DefaultPrinter();
  std::scoped_lock lock(printer.mutex);
  printer.folder = folder;
}

std::unique_ptr<Printer> Printer::Open(std::string_view name) {
  std::filesystem::path folder = FolderOf(name);
  if (folder.empty()) return nullptr;
  return std::unique_ptr<Printer>(new Printer(std::move(folder)));
}

// On false the queue may hold part of the jobs, unsorted.
bool Printer::ReadQueue(QueueInfo& queue) const {
  queue = QueueInfo{};
  queue.status = ReadConf(folder_).status;
  std::error_code error;
  std::filesystem::directory_iterator it(folder_, error);
  if (error) return false;
  for (const auto& entry : it) {
    const int id = TicketId(entry.path().filename());
    if (!id) continue;
    // ReadSettings returns an empty list both for an empty ticket and for one it cannot open; the
    // probe tells the two apart.
    torva_fs::RegularFileReader probe;
    std::error_code unreadable;
    if (!probe.Open(entry.path(), unreadable)) return false;
    JobInfo job;
    job.id = id;
    for (const auto& [key, value] : ReadSettings(entry.path())) {
      unsigned long pages = 0;
      if (key == "document") job.document = value;
      if (key == "owner") job.owner = value;
      // The limit also bounds the loop over page files in DeleteJob.
      if (key == "pages" && ParseNumber(value, pages) && pages < 10000) job.pages = static_cast<int>(pages);
    }
    queue.jobs.push_back(job);
  }
  std::sort(queue.jobs.begin(), queue.jobs.end(), [](const JobInfo& a, const JobInfo& b) { return a.id < b.id; });
  return true;
}

bool Printer::Purge(std::string_view owner) const {
  QueueInfo queue;
  if (!ReadQueue(queue)) return false;
  bool purged = true;
  // DeleteJob stands before the && so that one failure does not keep later jobs from being
  // deleted.
  for (const JobInfo& job : queue.jobs)
    if (job.owner == owner) purged = DeleteJob(folder_, job) && purged;
  return purged;
}

std::unique_ptr<PrinterDC> PrinterDC::Create(std::string_view name) {
  std::filesystem::path folder = FolderOf(name);
  if (folder.empty()) return nullptr;
  const PageInfo page = ReadConf(folder).page;
  return std::unique_ptr<PrinterDC>(new PrinterDC(std::move(folder), page));
}

PrinterDC::~PrinterDC() {
  if (job_) AbortDoc();
}

bool PrinterDC::WriteTicket(int pages) {
  std::ostringstream text;
  text << "document=" << document_ << "\nowner=" << owner_ << "\npages=" << pages << "\n";
  std::error_code error;
  return torva_fs::WriteFileAtomic(folder_ / (std::to_string(job_) + ".job"), text.str(), error);
}

int PrinterDC::StartDoc(std::string_view document, std::string_view owner) {
  if (job_) return 0;
  QueueInfo queue;
  Printer(folder_).ReadQueue(queue);
  int id = queue.jobs.empty() ? 1 : queue.jobs.back().id + 1;
  // The ticket is made exclusively, so two programs sharing the folder
  // never take the same id.
  for (int attempt = 0; attempt < 1000; ++attempt, ++id) {
    const std::string path = (folder_ / (std::to_string(id) + ".job")).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return 0;
    }
    ::close(fd);
    // WriteTicket and AbortDoc work on job_, so it is set before the ticket gets its text.
    job_ = id;
    document_ = OneLine(document);
    owner_ = OneLine(owner);
    pagesWritten_ = 0;
    if (WriteTicket(0)) return id;
    AbortDoc();
    return 0;
  }
  return 0;
}

bool PrinterDC::StartPage() {
  if (!job_) return false;
  try {
    // Three bytes per pixel, all white: the default page takes 1240 * 1754 * 3 = 6,524,880 bytes.
    // A second call before EndPage starts the page over.
    pixels_.assign(static_cast<size_t>(page_.width) * static_cast<size_t>(page_.height) * 3, 0xFF);
  } catch (const std::bad_alloc&) {
    pixels_.clear();
    return false;
  }
  return true;
}

int PrinterDC::StretchDIBits(const RECT& dest, const BITMAPINFOHEADER& header, const void* bits) {
  const int w = header.biWidth;
  const int h = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  if (pixels_.empty() || !bits || header.biBitCount != 24 || header.biCompression != BI_RGB || w <= 0 || h <= 0)
    return 0;
  const long dw = dest.right - dest.left;
  const long dh = dest.bottom - dest.top;
  if (dw <= 0 || dh <= 0) return 0;
  const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
  const auto* source = static_cast<const uint8_t*>(bits);
  // Clipping touches just the loop bounds. Source positions still count from dest's own corner, so
  // a bitmap hanging over the left edge loses its left part instead of shifting.
  const long top = std::max<long>(dest.top, 0), bottom = std::min<long>(dest.bottom, page_.height);
  const long left = std::max<long>(dest.left, 0), right = std::min<long>(dest.right, page_.width);
  for (long y = top; y < bottom; ++y) {
    const long row = (y - dest.top) * h / dh;  // from the top of the image
    // With dest.top = 2, dh = 4 and h = 2, y = 5 gives row 3 * 2 / 4 = 1, the lower one, which a
    // bottom-up bitmap stores first, at index 2 - 1 - 1 = 0.
    const uint8_t* line = source + stride * static_cast<size_t>(header.biHeight > 0 ? h - 1 - row : row);
    uint8_t* out = pixels_.data() + (static_cast<size_t>(y) * static_cast<size_t>(page_.width)) * 3;
    for (long x = left; x < right; ++x) {
      const uint8_t* bgr = line + static_cast<size_t>((x - dest.left) * w / dw) * 3;
      out[x * 3] = bgr[2];
      out[x * 3 + 1] = bgr[1];
      out[x * 3 + 2] = bgr[0];
    }
  }
  return h;
}

bool PrinterDC::EndPage() {
  if (!job_ || pixels_.empty()) return false;
  const torva_gdi::PngRows rows{page_.width, page_.height, torva_gdi::PngRows::Kind::Rgb, pixels_.data(),
                                static_cast<std::ptrdiff_t>(page_.width) * 3, {}};
  std::string png, reason;
  const bool encoded = torva_gdi::EncodePng(rows, png, reason, 1);
  // rows points into pixels_, so the buffer must last until the encoding is done. It is dropped on
  // failure too, which closes the page and lets the document go on.
  pixels_.clear();
  pixels_.shrink_to_fit();
  std::error_code error;
  if (!encoded || !torva_fs::WriteFileAtomic(PageFile(folder_, job_, pagesWritten_ + 1), png, error)) return false;
  // Counted after the file is written, so the next page reuses the number of one that failed.
  ++pagesWritten_;
  return WriteTicket(pagesWritten_);
}

bool PrinterDC::EndDoc() {
  if (!job_ || !pixels_.empty()) return false;
  const bool written = WriteTicket(pagesWritten_);
  // Cleared even when the ticket could not be written, so the destructor does not delete the job.
  job_ = 0;
  return written;
}

bool PrinterDC::AbortDoc() {
  if (!job_) return false;
  const bool deleted = DeleteJob(folder_, JobInfo{job_, document_, owner_, pagesWritten_});
  job_ = 0;
  pixels_.clear();
  return deleted;
}

}  // namespace torva_print

BOOL GetDefaultPrinterA(char* buffer, DWORD* size) {
  if (!size) return FALSE;
  const std::filesystem::path folder = torva_print::CurrentDefault();
  if (folder.empty()) return FALSE;
  const std::string name = folder.filename().string();
  // The name "spool" needs 6 bytes with its zero, and *size becomes 6 on success as well.
  if (!buffer || *size < name.size() + 1) {
    *size = static_cast<DWORD>(name.size() + 1);
    return FALSE;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size() + 1);
  return TRUE;
}
