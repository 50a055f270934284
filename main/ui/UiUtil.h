#pragma once
// Helpers the instrument windows, menus and commands share: the display
// security rules (which numbers the screen may show) with the secured
// formatters that turn values into text or asterisks, and the file lists
// of the soft-key pages that offer one folder of the data drive.
//
// Thread: the UI thread only.
#include <string>
#include <string_view>
#include <vector>

#include "MathUtil/DblTraits.h"
#include "ui/scpi/UiSecurity.h"

namespace UiUtil {

// Flags AND mask is not 0 (bit 1: frequencies hidden, bit 2: all values).
bool IsSecured(int mask);
// Secured by the mask of the unit (1 for "Hz" and "Hz/V", else 2).
bool IsUnitSecured(std::string_view unit);
// "dB", "%" and "ppm".
bool IsRatioUnit(std::string_view unit);

// Unmasked: the text. Masked: asterisks, as many as the larger of minWidth
// and min(n, text length) (the text length when n is negative).
std::string MaskText(bool masked, const std::string& text, int n, int minWidth);
// Each number of the text (digits, and points after a digit) becomes at
// most n asterisks: all numbers at HIGH, at LOW only those before the last
// "Hz"; at NONE the text is unchanged.
std::string MaskDigits(const std::string& text, int n);

// Formatters whose hidden value shows as one to four asterisks.
// Engineering notation with SI prefix (MathUtil::NumToEng's options).
std::string FormatValueSecured(bool masked, double x, int digits, int signMode, bool blank, bool displayTable,
                               const MathUtil::CDblTraitsBase& traits);
// Fixed-point field (MathUtil::NumToFixed's options).
std::string FormatValueSecuredEx(bool masked, double x, int digits, int intDigits, int group, bool unit, bool plus,
                                 bool pad);
// Plain decimal text.
std::string FormatFreqSecured(bool masked, double x, int digits, int signMode);
// Plain from 1000 up, engineering below.
std::string FormatStimulusSecured(bool masked, double x, int digits, int signMode);

// The files of one folder of the data drive with one extension, for a
// soft-key page: at most 50, sorted by their upper-case names.
class FileNameList {
 public:
  static constexpr int kMaxFiles = 50;
  // folderName under the data drive ("State"), extension without the dot ("sta").
  FileNameList(const std::string& folderName, const std::string& extension);

  void Scan();
  static int GetMaxFileCount() { return kMaxFiles; }
  // The name without its four-character extension, cut to 12 characters
  // and "..." when longer than 16; a name of four characters or fewer is
  // its own label.
  static std::string MakeKeyLabel(const std::string& name);

  const std::vector<std::string>& GetFileNames() const { return m_vsFileName; }
  const std::vector<std::string>& GetKeyLabels() const { return m_vsLabel; }
  // The instrument's name of the folder: "F:\<folder>\".
  const std::string& GetFolder() const { return m_sFolder; }

 private:
  std::vector<std::string> m_vsFileName;
  std::vector<std::string> m_vsLabel;
  std::string m_sFolder;
  std::string m_sExt;  // ".STA"
};

}  // namespace UiUtil
