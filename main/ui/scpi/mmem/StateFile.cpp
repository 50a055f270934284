#include "ui/scpi/mmem/StateFile.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <istream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiTables.h"
#include "base/BrellEvent.h"
#include "base/CommonHost.h"
#include "base/DebugOut.h"
#include "base/brell_ver.h"
#include "fs/regular_file.h"
#include "stx/string.h"
#include "ui/scpi/MmemFile.h"
#include "ui/scpi/ResetGuard.h"
#include "zstream/zstream.h"

namespace MMEM {
namespace {

constexpr const char* kChecksumTag = "// CHEKSUM: ";
constexpr const char* kProductTag = "// PRODUCT: ";
constexpr const char* kSerialTag = "// SERIAL: ";
constexpr const char* kVersionTag = "// VERSION: ";
constexpr const char* kOptionTag = "// OPT: ";
constexpr const char* kDateTag = "// DATE: ";
constexpr const char* kMarker = "// @@@@@@@@@@";
constexpr const char* kDataArrayLine = "// DATA ARRAY ITEMS";
constexpr double kFirstNewFormat = 1.6;  // earlier files predate the downconverter settings

uint32_t Checksum(const std::string& body) { return stx::Crc32Update(body.data(), body.size(), 1, 0); }

bool StartsWith(const std::string& prefix, const std::string& line) { return line.starts_with(prefix); }

// "03.04" from "A.03.04": the number two characters after the tag.
double VersionNumber(const std::string& text) {
  double v = 0;
  std::istringstream(text) >> v;
  return v;
}

std::string LocalDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

// The continuous initiation of the triggered measurement, off while a save
// of state and data collects, and back as it was on every way out.
class ContinuousOff {
 public:
  ContinuousOff() {
    std::string mode = ExecuteScpiLine("TRIG:MODE?");
    while (!mode.empty() && (mode.back() == '\n' || mode.back() == '"')) mode.pop_back();
    if (!mode.empty() && mode.front() == '"') mode.erase(0, 1);
    path_ = "INIT:" + mode + ":CONT";
    bool on = false;
    Scpi(path_).Query() >> on;
    if (on) {
      (ScpiLeafOnly(path_) << false).Command();
      wasOn_ = true;
    }
  }
  ~ContinuousOff() {
    if (!wasOn_) return;
    try {
      (ScpiLeafOnly(path_) << true).Command();
    } catch (const ScpiException&) {
      // Logged by the stream; the save's own outcome stands.
    }
  }
  ContinuousOff(const ContinuousOff&) = delete;
  ContinuousOff& operator=(const ContinuousOff&) = delete;

 private:
  std::string path_;
  bool wasOn_ = false;
};

bool SavesData(ScpiItem& leaf) {
  ScpiEnum type;
  Scpi("STYPe", leaf.Parent()).Query() >> type;
  return type.str().compare(0, 3, "DST") == 0;
}

std::string CollectBody(ScpiItem& leaf) {
  std::ostringstream body;
  if (!SavesData(leaf)) {
    CDebugTimer timer(BRELL_DEBUG_LABEL("MMEM:STORE:STAT collecting state..."));
    RunSaveItems(body);
    return body.str();
  }
  ContinuousOff idle;
  {
    CDebugTimer timer(BRELL_DEBUG_LABEL("MMEM:STORE:STAT collecting state..."));
    RunSaveItems(body);
  }
  CDebugTimer timer(BRELL_DEBUG_LABEL("MMEM:STORE:STAT collecting data..."));
  body << kDataArrayLine << '\n';
  SaveItemList(body, DataArrayItems::GetSorted());
  return body.str();
}

std::string Compress(const std::string& body) {
  CDebugTimer timer(BRELL_DEBUG_LABEL("MMEM:STORE:STAT flush to file..."));
  std::ostringstream file;
  zlib::zstreambuf z(file, -1);
  file << kChecksumTag << Checksum(body) << '\n'
       << kProductTag << brell_ver_get_model() << '\n'
       << kSerialTag << brell_ver_get_serial_number() << '\n'
       << kVersionTag << brell_ver_get_firmware_revision() << '\n'
       << kOptionTag << '\n'
       << kDateTag << LocalDate() << '\n'
       << kMarker << '\n'
       << body;
  z.Detach();
  if (!file || z.Failed()) throw ScpiException(scpi_errors::kSaveFailed);
  return file.str();
}

// ---- recall ------------------------------------------------------------------------------

struct Header {
  bool marker = false;
  bool incompatible = false;  // another product or a newer version
  bool oldFile = false;
  uint32_t checksum = 0;
};

Header ReadHeader(std::istream& in) {
  Header h;
  const double ours = VersionNumber(brell_ver_get_firmware_version());
  std::string line;
  while (std::getline(in, line)) {
    if (line == kMarker) {
      h.marker = true;
      break;
    }
    if (StartsWith(kChecksumTag, line)) {
      h.checksum = static_cast<uint32_t>(std::strtoull(line.c_str() + std::strlen(kChecksumTag), nullptr, 10));
    } else if (StartsWith(kProductTag, line)) {
      if (line.substr(std::strlen(kProductTag)) != brell_ver_get_model()) h.incompatible = true;
    } else if (StartsWith(kVersionTag, line)) {
      const size_t at = std::strlen(kVersionTag) + 2;
      const double v = line.size() > at ? VersionNumber(line.substr(at)) : 0;
      if (v > ours) h.incompatible = true;
      if (v < kFirstNewFormat) h.oldFile = true;
    }
  }
  return h;
}

// Counts what the replay ran; a failing line never ends it.
class BrellRecallErrHandler {
 public:
  void OnExecuted(const std::string&) { ++executed; }
  bool OnError(const std::string&) {
    ++failed;
    return true;
  }
  int executed = 0;
  int failed = 0;
};

// A line the replay runs: a comment, or a command that names a savable
// item or a data array. Queries, and methods and settings that are never
// saved, are refused, so the file cannot act beyond restoring a state. A
// method counts only as a saved setting that also answers (a colour's
// VALue), never as an action.
bool IsStateLine(const std::string& line) {
  if (line.starts_with("//")) return true;
  const std::string header = line.substr(0, line.find_first_of(" \t"));
  if (header.empty() || header.back() == '?') return false;
  ScpiItem* item = FindScpiNodeByPath(header);
  if (!item || item->GetType() == ScpiItem::T_NODE) return false;
  if (item->GetType() == ScpiItem::T_METHOD)  // a setting, never an action
    return item->HasFlag(ScpiItem::F_SAVE) && item->HasFlag(ScpiItem::F_QUERY);
  return item->HasFlag(ScpiItem::F_SAVE) || item->IsDataArray();
}

void Replay(const std::string& body, BrellRecallErrHandler& handler) {
  std::istringstream in(body);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    bool ok = IsStateLine(line);
    if (ok) {
      try {
        ExecuteScpiLine(line);
      } catch (const ScpiException&) {
        ok = false;
      }
    }
    if (ok)
      handler.OnExecuted(line);
    else if (!handler.OnError(line))
      return;
  }
}

// Runs a setting the reader makes itself, when the tree has the item.
void SetOff(const char* path) {
  if (FindScpiNodeByPath(path)) (ScpiLeafOnly(path) << false).Command();
}

void DcOutputsOff() {
  SetOff("SOUR:VOLT:CONT:LEV:STAT");
  SetOff("SOUR:VOLT:POW:LEV:STAT");
}

void PresetAndFail(ScpiItem& leaf) {
  ScpiLeafOnly("SYST:PRES").Command();
  ThrowScpiError(scpi_errors::kRecallFailed, &leaf);
}

void ReplayUnderReset(ScpiItem& leaf, const Header& header, const std::string& body) {
  BrellScpiHost::CResetGuard guard;
  BrellRecallErrHandler handler;
  try {
    if (header.oldFile) {
      SetOff("SENS:DCON:STAT");
      SetOff("SENS:UDC:STAT");
    }
    // The security level only rises: it is not switched off first, and a
    // recalled lower level leaves it as it is.
    DcOutputsOff();
    Replay(body, handler);
    DcOutputsOff();
  } catch (const ScpiException&) {
    PresetAndFail(leaf);
  }
  if (handler.executed == 0) PresetAndFail(leaf);
  if (handler.failed > 0) {
    if (!header.incompatible) PresetAndFail(leaf);
    WarnIncompatibleRecallFile();
  }
  // The state is recalled; settings the hardware refused are reported.
  guard.RaiseRefusals(&leaf);
}

}  // namespace

void DataArrayItems::Register(ScpiItem& item) { item.SetDataArray(true); }

std::vector<ScpiItem*> DataArrayItems::GetSorted() {
  std::vector<ScpiItem*> items;
  for (ScpiItem* item : ScpiMgr::ScpiItemsByPriority())
    if (item->IsDataArray()) items.push_back(item);
  return items;
}

void StateFileWriter(ScpiItem& leaf, std::string& path) {
  if (!HasExtension(path, "STA")) ThrowScpiError(scpi_errors::kFileNameError, &leaf);
  std::string file;
  try {
    file = Compress(CollectBody(leaf));
  } catch (const ScpiException&) {
    ThrowScpiError(scpi_errors::kSaveFailed, &leaf);
  }
  if (ReplaceFile(path, file) != 0) ThrowScpiError(scpi_errors::kFailedToWriteFile, &leaf);
}

void StateFileReader(ScpiItem& leaf, std::string& path) {
  CDebugTimer timer(BRELL_DEBUG_LABEL("MMEM:LOAD:STAT"));
  if (!HasExtension(path, "STA")) ThrowScpiError(scpi_errors::kFileNameError, &leaf);
  torva_fs::RegularFileReader file;
  // The open itself refuses what is not a regular file: no look by name first.
  if (!OpenForReading(path, file)) ThrowScpiError(scpi_errors::kFileNameNotFound, &leaf);
  if (file.Size() > kMaxStateFileBytes) ThrowScpiError(scpi_errors::kRecallFailed, &leaf);
  std::istream in(&file);
  zlib::zstreambuf z(in, -1);
  z.LimitText(kMaxStateTextBytes);
  const Header header = ReadHeader(in);
  if (!header.marker) ThrowScpiError(scpi_errors::kRecallFailed, &leaf);
  const std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A stream broken (or bounded) after the header would replay a cut state.
  if (z.Failed() || !z.AtStreamEnd()) ThrowScpiError(scpi_errors::kRecallFailed, &leaf);
  if (header.checksum != 0 && header.checksum != Checksum(body)) ThrowScpiError(scpi_errors::kRecallFailed, &leaf);
  z.Detach();
  ReplayUnderReset(leaf, header, body);
}

}  // namespace MMEM
