#pragma once
// The A3 board's flash and host FPGA loader. The board boots its DSP and
// loads its FPGAs from an on-board flash, which holds five programs (boot
// and main DSP code, three FPGA data sets) and, in area 0, a model-info
// record naming the revision (the file's modification time) and the date
// text ("Date:" line) of each program. At every start the loader reads its
// ini file, configures the host FPGA from its file and reprograms every
// flash program whose file changed. The flash goes through the A3 DSP
// commands of CA3DspCmd; a small progress window shows each programming
// step; failures show a message box (compat's MessageBox, which never
// blocks a run without a screen) and answer false.
//
// File names in the ini file starting ".\" or "./" are relative to its
// folder; every name is an instrument path confined to the home.
//
// Thread: the thread that initialises the hardware.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class CA3DspCmd;
class IanaAccess;

// Where the flash keeps what (16-bit word addresses; an area runs from its
// start up to its end). An area outside 0-5 is answered unchanged.
class IA3FlashInfo {
 public:
  virtual ~IA3FlashInfo() = default;
  virtual uint32_t GetSectorSize() const = 0;
  virtual uint32_t GetAreaStart(uint32_t area) const = 0;
  virtual uint32_t GetAreaEnd(uint32_t area) const = 0;
};

struct A3FlashLayout {
  uint32_t sectorSize;
  uint32_t areas[6][2];
};

class CA3FlashLayoutInfo : public IA3FlashInfo {
 public:
  explicit CA3FlashLayoutInfo(const A3FlashLayout& layout) : layout_(layout) {}
  uint32_t GetSectorSize() const override { return layout_.sectorSize; }
  uint32_t GetAreaStart(uint32_t area) const override { return area < 6 ? layout_.areas[area][0] : area; }
  uint32_t GetAreaEnd(uint32_t area) const override { return area < 6 ? layout_.areas[area][1] : area; }

 private:
  const A3FlashLayout& layout_;
};

// The A3 board's flash (sectors of 0x8000 words) and the A31 board's
// (0x10000).
class CA3FlashInfo final : public CA3FlashLayoutInfo {
 public:
  CA3FlashInfo();
};
class CA31FlashInfo final : public CA3FlashLayoutInfo {
 public:
  CA31FlashInfo();
};

// The model-info record: 212 flash words (424 bytes, the lower-numbered
// byte in a word's low half): the format word 0x02040101, the revision of
// programs 0-4 (0: not valid) and their 80-byte date texts.
class A3ModelInfo {
 public:
  static constexpr int kWords = 212;
  static constexpr int kPrograms = 5;
  static constexpr uint32_t kFormat = 0x02040101;
  static constexpr size_t kDateBytes = 80;

  // A fresh record: the format word, revisions 0, empty dates.
  A3ModelInfo();
  uint32_t Format() const { return Get32(0); }
  uint32_t Revision(int program) const { return Get32(4 + 4 * program); }
  void SetRevision(int program, uint32_t revision) { Set32(4 + 4 * program, revision); }
  // The date text up to its first NUL.
  std::string Date(int program) const;
  void SetDate(int program, const std::string& text);
  uint16_t Word(int k) const;
  void SetWord(int k, uint16_t word);
  bool operator==(const A3ModelInfo&) const = default;

 private:
  uint32_t Get32(size_t at) const;
  void Set32(size_t at, uint32_t value);
  std::array<uint8_t, 2 * kWords> bytes_{};
};

class CA3Loader {
 public:
  // The names of the five programs, in messages and window titles.
  static constexpr const char* kProgramNames[A3ModelInfo::kPrograms] = {
      "Boot Dsp Code", "Main Dsp Code", "FPGA Data #1", "FPGA Data #2", "FPGA Data #3"};

  // cmd: the A3 DSP commands (borrowed, outlives the loader).
  explicit CA3Loader(CA3DspCmd* cmd);
  ~CA3Loader();
  CA3Loader(const CA3Loader&) = delete;
  CA3Loader& operator=(const CA3Loader&) = delete;

  // The ini file's folder, an instrument folder name ("\syscal\a3").
  void SetIniFolder(const std::string& folder) { folder_ = folder; }
  // The board the host FPGA is loaded on (access borrowed).
  void SetBoardAccess(IanaAccess* access, int slot) {
    access_ = access;
    slot_ = slot;
  }
  void SetBoard(bool a31, uint16_t revision);
  bool LoadIniFile();
  bool ProgramFpgaHost();
  bool UpdateFlash();

  // Reads an FPGA file into buffer: a ".rbt" name (any case) as a bit file
  // whose bits fill words from bit 31 down, each byte's bit order reversed,
  // a last partial word padded with 1s; any other name as a list of
  // " 0x%x," words. Returns the bytes read (four per word), 0 for a bit
  // file without data, -1 when the file cannot be read or is not a regular
  // file (a FIFO is refused without waiting), a value does not match or
  // the words reach maxWords. Every file the loader reads is refused alike.
  static int ReadFpgaFile(const std::filesystem::path& path, uint32_t* buffer, int maxWords);

  // What the loader knows (tests): the resolved file of a program (0-4,
  // 5 the host FPGA), the record area 0 holds after the last write.
  const std::filesystem::path& FileOf(int program) const { return files_[static_cast<size_t>(program)]; }
  const A3ModelInfo& StoredRecord() const { return stored_; }
  const IA3FlashInfo* FlashInfo() const { return flash_.get(); }

 private:
  bool ResolveName(const std::string& name, std::filesystem::path& path) const;
  bool OpenLog();
  void Log(const std::string& text);
  bool SyncModelInfo();
  bool ReadModelInfo(A3ModelInfo& record);
  bool WriteModelInfo();
  bool GetModelInfoFile();
  bool CompareModelInfo(bool selection[A3ModelInfo::kPrograms]);
  bool UpdatePrograms(const bool selection[A3ModelInfo::kPrograms]);
  bool ProgramDspCode(bool boot);
  bool ProgramFpgaData(int n);
  bool EraseSector(uint32_t address);
  bool WriteBlock(uint32_t address, const std::vector<uint16_t>& words);

  CA3DspCmd* cmd_;
  IanaAccess* access_ = nullptr;
  int slot_ = -1;
  std::string folder_;
  bool a31_ = false;
  uint16_t revision_ = 0;
  std::unique_ptr<IA3FlashInfo> flash_;
  std::array<std::filesystem::path, 6> files_;
  std::string dump_;
  A3ModelInfo stored_;
  A3ModelInfo startup_;
  A3ModelInfo fromFiles_;
  std::filesystem::path logName_;
  bool logAppend_ = false;
  int logLevel_ = 0;
  std::unique_ptr<FILE, int (*)(FILE*)> log_{nullptr, &std::fclose};
};
