#include "hw/analog/a3/CA3Loader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <istream>
#include <new>
#include <set>
#include <system_error>

#include "fs/home.h"
#include "fs/regular_file.h"
#include "hw/analog/a3/CA3DspCmd.h"
#include "hw/analog/a3/CProgressMessage.h"
#include "hw/analog/a3/xlxprog.h"
#include "hw/analog/common/AnaDbgOut.h"
#include "win/win.h"

namespace {

constexpr A3FlashLayout kA3Layout{0x8000,
                                  {{0x8000, 0x10000},
                                   {0, 0x8000},
                                   {0x20000, 0xe0000},
                                   {0x100000, 0x140000},
                                   {0x140000, 0x180000},
                                   {0x180000, 0x1c0000}}};
constexpr A3FlashLayout kA31Layout{0x10000,
                                   {{0x10000, 0x20000},
                                    {0x800000, 0x810000},
                                    {0x40000, 0x100000},
                                    {0x200000, 0x400000},
                                    {0x3f0000, 0x420000},
                                    {0x420000, 0x440000}}};

constexpr int kHostFpgaWords = 0x30000;
constexpr int kFlashFpgaWords = 0x180000;
constexpr uint32_t kFpgaBlockWords = 8192;
constexpr int kHostFile = 5;

// The ini file's keys: programs 0-4 and the host FPGA file.
constexpr const char* kFileKeys[6] = {"DspProg0", "DspProg1", "CfgData1", "CfgData2", "CfgData3", "CfgData0"};

void Show(const std::string& text, const char* caption) { MessageBox(nullptr, text.c_str(), caption, MB_OK); }

// The text from "Date:" on in the first ten lines (at most 79 characters),
// empty when there is none or the file is not a regular one.
std::string DateText(const std::filesystem::path& path) {
  torva_fs::RegularFileReader file;
  std::error_code error;
  if (!file.Open(path, error)) return {};
  std::istream in(&file);
  std::string line;
  for (int i = 0; i < 10 && std::getline(in, line); ++i) {
    const size_t at = line.find("Date:");
    if (at == std::string::npos) continue;
    std::string text = line.substr(at, 79);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    return text;
  }
  return {};
}

}  // namespace

CA3FlashInfo::CA3FlashInfo() : CA3FlashLayoutInfo(kA3Layout) {}
CA31FlashInfo::CA31FlashInfo() : CA3FlashLayoutInfo(kA31Layout) {}

// ---- the model-info record ---------------------------------------------------------

A3ModelInfo::A3ModelInfo() { Set32(0, kFormat); }

uint32_t A3ModelInfo::Get32(size_t at) const {
  return uint32_t{bytes_[at]} | uint32_t{bytes_[at + 1]} << 8 | uint32_t{bytes_[at + 2]} << 16 |
         uint32_t{bytes_[at + 3]} << 24;
}

void A3ModelInfo::Set32(size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes_[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::string A3ModelInfo::Date(int program) const {
  const auto* first = bytes_.data() + 24 + kDateBytes * static_cast<size_t>(program);
  return std::string(first, std::find(first, first + kDateBytes, uint8_t{0}));
}

void A3ModelInfo::SetDate(int program, const std::string& text) {
  auto* first = bytes_.data() + 24 + kDateBytes * static_cast<size_t>(program);
  std::fill(first, first + kDateBytes, uint8_t{0});
  std::memcpy(first, text.data(), std::min(text.size(), kDateBytes - 1));
}

uint16_t A3ModelInfo::Word(int k) const {
  return static_cast<uint16_t>(bytes_[2 * static_cast<size_t>(k)] | bytes_[2 * static_cast<size_t>(k) + 1] << 8);
}

void A3ModelInfo::SetWord(int k, uint16_t word) {
  bytes_[2 * static_cast<size_t>(k)] = static_cast<uint8_t>(word);
  bytes_[2 * static_cast<size_t>(k) + 1] = static_cast<uint8_t>(word >> 8);
}

// ---- set-up ------------------------------------------------------------------------------

CA3Loader::CA3Loader(CA3DspCmd* cmd) : cmd_(cmd) {}
CA3Loader::~CA3Loader() = default;

void CA3Loader::SetBoard(bool a31, uint16_t revision) {
  a31_ = a31;
  revision_ = revision;
  if (a31)
    flash_ = std::make_unique<CA31FlashInfo>();
  else
    flash_ = std::make_unique<CA3FlashInfo>();
}

// A name of the ini file: ".\" or "./" starts at its folder; any name
// stays inside the home (false for one that would leave it).
bool CA3Loader::ResolveName(const std::string& name, std::filesystem::path& path) const {
  std::string instrument = name;
  if (name.rfind(".\\", 0) == 0 || name.rfind("./", 0) == 0) instrument = folder_ + name.substr(1);
  const torva_fs::MappedPath mapped = torva_fs::MapInstrumentPath(instrument);
  if (!mapped) return false;
  path = mapped.path;
  return true;
}

bool CA3Loader::LoadIniFile() {
  const std::string file = folder_ + "\\" + (a31_ ? "a31cfg.ini" : "test.ini");
  const torva_fs::MappedPath mapped = torva_fs::MapInstrumentPath(file);
  std::error_code error;
  const torva_fs::RegularFile in = mapped ? torva_fs::OpenRegularFile(mapped.path, error) : nullptr;
  if (!in) {
    Show(StrFormat("cannot open .ini file; \"%s\"\n", file.c_str()), "CA3Loader::LoadIniFile");
    return false;
  }
  std::string keys[6] = {kFileKeys[0], kFileKeys[1], kFileKeys[2], kFileKeys[3], kFileKeys[4], kFileKeys[5]};
  if (a31_ && revision_ == 0) {
    keys[2] = "CfgData1_LP";
    keys[5] = "CfgData0_LP";
  } else if (!a31_ && revision_ <= 2) {
    keys[5] = "CfgData0_LP2";
  }
  std::string values[6];
  std::string logFile;
  std::string logAppend;
  std::string logLevel;
  char key[260];
  char value[260];
  while (std::fscanf(in.get(), "%259s = %259s", key, value) == 2) {
    for (int i = 0; i < 6; ++i)
      if (keys[i] == key) values[i] = value;
    if (std::strcmp(key, "Dump") == 0) dump_ = value;
    if (std::strcmp(key, "Log.File") == 0) logFile = value;
    if (std::strcmp(key, "Log.Append") == 0) logAppend = value;
    if (std::strcmp(key, "Log.Level") == 0) logLevel = value;
  }
  for (int i = 0; i < 6; ++i) {
    if (values[i].empty() || !ResolveName(values[i], files_[static_cast<size_t>(i)])) {
      Show(StrFormat("%s is not defined in .ini file; \"%s\"", keys[i].c_str(), file.c_str()),
           "CA3Loader::LoadIniFile");
      return false;
    }
  }
  if (!logFile.empty() && !log_) {
    if (!ResolveName(logFile, logName_)) logName_.clear();
  } else {
    logName_.clear();
  }
  logAppend_ = logAppend.rfind('1', 0) == 0;
  logLevel_ = logLevel.empty() ? 0 : logLevel[0] - '0';
  return true;
}

bool CA3Loader::ProgramFpgaHost() {
  std::vector<uint32_t> data;
  try {
    data.resize(kHostFpgaWords);
  } catch (const std::bad_alloc&) {
    Show("malloc error for host FPGA data", "CA3Loader::ProgramFpgaHost");
    return false;
  }
  const std::filesystem::path& file = files_[kHostFile];
  const int bytes = ReadFpgaFile(file, data.data(), kHostFpgaWords);
  if (bytes <= 0) {
    Show(StrFormat("host FPGA data file is missing or corrupted; \"%s\"\n", file.c_str()), "CA3Loader::ProgramFpgaHost");
    return false;
  }
  std::unique_ptr<xlxprog> host;
  if (a31_)
    host = std::make_unique<xlxhostA31>(access_, slot_);
  else
    host = std::make_unique<xlxhost>(access_, slot_);
  host->SetData(data.data(), bytes);
  if (!host->Load(true, true)) Show("programming host fpga failed", "CA3Loader::ProgramFpgaHost");
  return true;
}

// ---- the log -----------------------------------------------------------------------------

bool CA3Loader::OpenLog() {
  if (!logName_.empty() && !log_) log_.reset(std::fopen(logName_.c_str(), logAppend_ ? "a" : "w"));
  return true;
}

void CA3Loader::Log(const std::string& text) {
  if (!log_) return;
  std::fputs(text.c_str(), log_.get());
  std::fflush(log_.get());
}

// ---- the model-info record in the flash ------------------------------------------------

bool CA3Loader::ReadModelInfo(A3ModelInfo& record) {
  record = A3ModelInfo();
  const uint32_t start = flash_->GetAreaStart(0);
  for (int k = 0; k < A3ModelInfo::kWords; ++k) {
    uint16_t word = 0;
    if (cmd_->ReadFlashWord(static_cast<int>(start) + k, &word) != ANA_S_OK) return false;
    record.SetWord(k, word);
  }
  return true;
}

bool CA3Loader::WriteModelInfo() {
  A3ModelInfo inFlash;
  if (!ReadModelInfo(inFlash)) return false;
  if (inFlash == stored_) return true;
  const auto start = static_cast<int>(flash_->GetAreaStart(0));
  if (cmd_->EraseFlashSector(start) != ANA_S_OK) return false;
  for (int k = 0; k < A3ModelInfo::kWords; ++k)
    if (cmd_->ProgramFlashWord(start + k, stored_.Word(k)) != ANA_S_OK) return false;
  return true;
}

bool CA3Loader::SyncModelInfo() {
  stored_ = startup_ = A3ModelInfo();
  A3ModelInfo read;
  if (!ReadModelInfo(read)) return false;
  if (read.Format() == A3ModelInfo::kFormat) {
    stored_ = startup_ = read;
    return true;
  }
  return WriteModelInfo();
}

bool CA3Loader::GetModelInfoFile() {
  OpenLog();
  fromFiles_ = A3ModelInfo();
  for (int p = 0; p < A3ModelInfo::kPrograms; ++p) {
    const std::filesystem::path& file = files_[static_cast<size_t>(p)];
    if (file.empty()) continue;
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || info.st_mtime == 0) {
      Log(StrFormat("\tstat: %s\n", std::strerror(errno)));
      Show(StrFormat("%s file is missing or corrupted; \"%s\"\n", kProgramNames[p], file.c_str()),
           "CA3Loader::GetModelInfoFile");
      return false;
    }
    fromFiles_.SetRevision(p, static_cast<uint32_t>(info.st_mtime));
    fromFiles_.SetDate(p, DateText(file));
  }
  return true;
}

// A program is unchanged when its file's date text matches the one
// recorded at start-up, or its revision does.
bool CA3Loader::CompareModelInfo(bool selection[A3ModelInfo::kPrograms]) {
  bool update = false;
  for (int p = 0; p < A3ModelInfo::kPrograms; ++p) {
    const std::string date = fromFiles_.Date(p);
    const bool same = (!date.empty() && date == startup_.Date(p)) || fromFiles_.Revision(p) == startup_.Revision(p);
    if (!same) {
      stored_.SetRevision(p, 0);
      update = true;
    }
  }
  for (int p = 0; p < A3ModelInfo::kPrograms; ++p) selection[p] = stored_.Revision(p) == 0;
  return update;
}

bool CA3Loader::UpdateFlash() {
  OpenLog();
  if (!SyncModelInfo() || !GetModelInfoFile()) return false;
  bool selection[A3ModelInfo::kPrograms] = {};
  if (CompareModelInfo(selection)) {
    // The flash marks the selected programs invalid before they are touched,
    // so an interrupted update is repeated at the next start.
    if (!WriteModelInfo() || !UpdatePrograms(selection)) return false;
  }
  return WriteModelInfo();
}

bool CA3Loader::UpdatePrograms(const bool selection[A3ModelInfo::kPrograms]) {
  for (int p = 0; p < A3ModelInfo::kPrograms; ++p) {
    if (!selection[p]) continue;
    const bool ok = p < 2 ? ProgramDspCode(p == 0) : ProgramFpgaData(p - 2);
    if (!ok) {
      Show(StrFormat("%s failed", kProgramNames[p]), "CA3Loader::UpdatePrograms");
      WriteModelInfo();
      return false;
    }
    stored_.SetRevision(p, fromFiles_.Revision(p));
    stored_.SetDate(p, fromFiles_.Date(p));
  }
  return true;
}

// ---- programming -------------------------------------------------------------------------

bool CA3Loader::EraseSector(uint32_t address) { return cmd_->EraseFlashSector(static_cast<int>(address)) == ANA_S_OK; }

bool CA3Loader::WriteBlock(uint32_t address, const std::vector<uint16_t>& words) {
  bool ok = false;
  return words.empty() || cmd_->WriteFlashBlock(static_cast<int>(address), static_cast<int>(words.size()), words,
                                                false, &ok) == ANA_S_OK;
}

// One value per line: the boot code's values are flash words; the main
// code's pairs make one word (the second's low byte in bits 8-15), so an
// odd last value is never written.
bool CA3Loader::ProgramDspCode(bool boot) {
  CProgressMessage progress(StrFormat("Updating %s", kProgramNames[boot ? 0 : 1]));
  progress.SetPos(0);
  torva_fs::RegularFileReader file;
  std::error_code error;
  if (!file.Open(files_[boot ? 0 : 1], error)) return false;
  std::istream in(&file);
  const auto size = std::max<uintmax_t>(file.Size(), 1);
  const uint32_t area = boot ? 1 : 2;
  const uint32_t end = flash_->GetAreaEnd(area);
  const uint32_t sector = flash_->GetSectorSize();
  const uint32_t blockWords = std::min<uint32_t>(sector, 0x4000);
  uint32_t address = flash_->GetAreaStart(area);
  uint32_t blockStart = address;
  std::vector<uint16_t> block;
  block.reserve(blockWords);
  std::set<uint32_t> erased;
  bool half = false;
  uint32_t pending = 0;
  uint64_t values = 0;
  std::string line;
  while (std::getline(in, line)) {
    unsigned value = 0;
    if (std::sscanf(line.c_str(), "%x", &value) != 1) continue;
    if (address >= end) return false;
    if (address % sector == 0 && erased.insert(address / sector).second && !EraseSector(address)) return false;
    if (++values % 256 == 0) progress.SetPos(static_cast<int>(static_cast<uintmax_t>(in.tellg()) * 100 / size));
    if (!boot && !half) {
      pending = value;
      half = true;
      continue;
    }
    const uint32_t word = boot ? value : pending | (value & 0xFF) << 8;
    half = false;
    block.push_back(static_cast<uint16_t>(word));
    ++address;
    if (block.size() == blockWords) {
      if (!WriteBlock(blockStart, block)) return false;
      block.clear();
      blockStart = address;
    }
  }
  if (!WriteBlock(blockStart, block)) return false;
  progress.SetPos(100);
  return true;
}

bool CA3Loader::ProgramFpgaData(int n) {
  CProgressMessage progress(StrFormat("Updating FPGA Data #%d", n + 1));
  progress.SetPos(0);
  const auto area = static_cast<uint32_t>(3 + n);
  const uint32_t start = flash_->GetAreaStart(area);
  const uint32_t end = flash_->GetAreaEnd(area);
  for (uint32_t at = start; at < end; at += flash_->GetSectorSize())
    if (!EraseSector(at)) return false;
  std::vector<uint32_t> data;
  try {
    data.resize(kFlashFpgaWords);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const int bytes = ReadFpgaFile(files_[static_cast<size_t>(2 + n)], data.data(), kFlashFpgaWords);
  if (bytes <= 0) return false;
  const uint64_t flashWords = 2 * static_cast<uint64_t>(bytes / 4);
  if (flashWords > end - start) return false;
  std::vector<uint16_t> block;
  block.reserve(kFpgaBlockWords);
  uint32_t address = start;
  int stepsShown = 0;
  for (uint64_t i = 0; i < flashWords; ++i) {
    const uint32_t word = data[i / 2];
    block.push_back(static_cast<uint16_t>(i % 2 == 0 ? word : word >> 16));
    if (block.size() == kFpgaBlockWords || i + 1 == flashWords) {
      if (!WriteBlock(address, block)) return false;
      address += static_cast<uint32_t>(block.size());
      block.clear();
    }
    for (; stepsShown < 20 && (i + 1) * 20 >= flashWords * (stepsShown + 1); ++stepsShown)
      progress.SetPos(5 * (stepsShown + 1));
  }
  progress.SetPos(100);
  return true;
}
