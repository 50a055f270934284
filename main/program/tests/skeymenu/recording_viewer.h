#pragma once
// The desktop's viewer replaced by a script that records its arguments
// ("<argument>|" per argument, one call after the other), with a display
// named; PATH and DISPLAY come back at the end.
//
// Thread: the test thread.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace menutest {

class RecordingViewer {
 public:
  explicit RecordingViewer(const std::filesystem::path& folder) : opened(folder / "opened") {
    std::filesystem::create_directories(folder / "bin");
    const std::filesystem::path script = folder / "bin" / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s|' \"$@\" >> \"" << opened.string() << "\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    Keep("PATH", (folder / "bin").string() + ":/usr/bin:/bin");
    Keep("DISPLAY", ":99");
  }
  ~RecordingViewer() {
    for (const auto& [name, value] : kept_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  RecordingViewer(const RecordingViewer&) = delete;
  RecordingViewer& operator=(const RecordingViewer&) = delete;

  std::string Opened() const {
    std::ifstream in(opened);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  const std::filesystem::path opened;

 private:
  void Keep(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    kept_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name, value.c_str(), 1);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
};

}  // namespace menutest
