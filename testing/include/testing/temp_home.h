#pragma once
// A fresh, empty instrument home for one test; removed afterwards.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fs/home.h"

namespace torva::test {

class TempHome {
 public:
  TempHome() {
    static int serial = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("torva-test-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    torva_fs::SetInstrumentHome(path_);
  }
  ~TempHome() {
    torva_fs::SetInstrumentHome({});
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace torva::test
