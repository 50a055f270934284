#include "ui/UiUtil.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "MathUtil/NumText.h"
#include "fs/home.h"
#include "stx/assert.h"

namespace UiUtil {
namespace {

constexpr const char* kDataDrive = "F:\\";

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Every number in text becomes at most n asterisks.
std::string MaskNumbers(std::string_view text, int n) {
  std::string out;
  int inNumber = 0;  // characters of the current number seen so far
  for (char c : text) {
    const bool digit = std::isdigit(static_cast<unsigned char>(c)) != 0;
    if (digit || (c == '.' && inNumber > 0)) {
      if (inNumber++ < n) out += '*';
      continue;
    }
    inNumber = 0;
    out += c;
  }
  return out;
}

}  // namespace

bool IsSecured(int mask) { return (GetSecurityLevel() & mask) != 0; }
bool IsUnitSecured(std::string_view unit) { return IsSecured(SecurityMaskOfUnit(unit)); }
bool IsRatioUnit(std::string_view unit) { return unit == "dB" || unit == "%" || unit == "ppm"; }

std::string MaskText(bool masked, const std::string& text, int n, int minWidth) {
  if (!masked) return text;
  const int length = static_cast<int>(text.size());
  const int count = std::max(minWidth, n < 0 ? length : std::min(n, length));
  return std::string(static_cast<size_t>(std::max(count, 0)), '*');
}

std::string MaskDigits(const std::string& text, int n) {
  if (IsSecured(2)) return MaskNumbers(text, n);
  if (!IsSecured(1)) return text;
  const size_t hz = text.rfind("Hz");
  if (hz == std::string::npos) return text;
  return MaskNumbers(std::string_view(text).substr(0, hz), n) + text.substr(hz);
}

std::string FormatValueSecured(bool masked, double x, int digits, int signMode, bool blank, bool displayTable,
                               const MathUtil::CDblTraitsBase& traits) {
  return MaskText(masked, MathUtil::NumToEng(x, digits, signMode, blank, displayTable, traits), 4, 1);
}

std::string FormatValueSecuredEx(bool masked, double x, int digits, int intDigits, int group, bool unit, bool plus,
                                 bool pad) {
  return MaskText(masked, MathUtil::NumToFixed(x, digits, intDigits, group, unit, plus, pad), 4, 1);
}

std::string FormatFreqSecured(bool masked, double x, int digits, int signMode) {
  return MaskText(masked, MathUtil::NumToPlain(x, digits, signMode), 4, 1);
}

std::string FormatStimulusSecured(bool masked, double x, int digits, int signMode) {
  if (std::fabs(x) >= 1000) return FormatFreqSecured(masked, x, digits, signMode);
  return FormatValueSecured(masked, x, digits, signMode, true, true, MathUtil::CDblTraits(1e-18, 13));
}

FileNameList::FileNameList(const std::string& folderName, const std::string& extension)
    : m_sFolder(std::string(kDataDrive) + folderName + "\\"), m_sExt("." + Upper(extension)) {}

void FileNameList::Scan() {
  m_vsFileName.clear();
  m_vsLabel.clear();
  const torva_fs::MappedPath folder = torva_fs::MapInstrumentPath(m_sFolder);
  if (!folder) return;
  // Every matching name first, then the first 50 in order: which files a
  // page offers does not depend on the order the file system lists them.
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder.path, error), end; !error && it != end; it.increment(error)) {
    if (it->is_directory(error)) continue;
    const std::string name = it->path().filename().string();
    if (Upper(it->path().extension().string()) == m_sExt) m_vsFileName.push_back(name);
  }
  std::sort(m_vsFileName.begin(), m_vsFileName.end(),
            [](const std::string& a, const std::string& b) { return Upper(a) < Upper(b); });
  if (static_cast<int>(m_vsFileName.size()) > kMaxFiles) m_vsFileName.resize(kMaxFiles);
  for (const std::string& name : m_vsFileName) m_vsLabel.push_back(MakeKeyLabel(name));
}

std::string FileNameList::MakeKeyLabel(const std::string& name) {
  if (name.size() <= 4) return name;
  const std::string base = name.substr(0, name.size() - 4);
  return base.size() <= 16 ? base : base.substr(0, 12) + "...";
}

}  // namespace UiUtil
