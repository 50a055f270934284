#include "ui/scpi/FileCommand.h"

#include <algorithm>
#include <cctype>

namespace BrellFileCommand {

std::string UpperExtension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
  return ext;
}

}  // namespace BrellFileCommand
