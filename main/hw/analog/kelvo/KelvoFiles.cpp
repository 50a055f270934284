#include "hw/analog/kelvo/KelvoFiles.h"

#include <filesystem>
#include <system_error>

#include "fs/home.h"
#include "hw/analog/common/AnaConfig.h"
#include "stx/string.h"

namespace Kelvo {

void DropAndDeleteConfigFile(const std::wstring& path) {
  CloseAnaConfigFile(path);
  const torva_fs::MappedPath mapped = torva_fs::MapInstrumentPath(stx::WideToUtf8(path));
  std::error_code error;
  if (mapped) std::filesystem::remove(mapped.path, error);
}

bool SaveAndDropConfigFile(const std::wstring& path) {
  const bool saved = WriteAnaConfigFile(path);
  CloseAnaConfigFile(path);
  return saved;
}

}  // namespace Kelvo
