#include "board_rig.h"

#include <filesystem>
#include <fstream>

#include "hw/analog/common/CAnlgEvent.h"
#include "hw/analog/common/IAnlgEvent.h"

namespace torva::test {

BoardRig::BoardRig() : hw_(sim_.Context(), false, &factory_) {
  Board().SetVirtualTime(true);
  IAnlgEvent* events = nullptr;
  EXPECT_EQ(GetAnlgEvent(&events), S_OK);
  static_cast<CAnlgEvent*>(events)->Attach(&sim_.Access(), nullptr, &sink_);
}

BoardRig::~BoardRig() {
  IAnlgEvent* events = nullptr;
  EXPECT_EQ(GetAnlgEvent(&events), S_OK);
  events->Stop();
}

void BoardRig::WriteKeys(const std::string& relative, const Keys& keys) {
  const std::filesystem::path path = sim_.Home() / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path);
  out.precision(17);
  out << "<xml_db>";
  for (const auto& [key, values] : keys) {
    out << "<" << key << ">";
    for (double v : values) out << "<d>" << v << "</d>";
    out << "</" << key << ">";
  }
  out << "</xml_db>";
}

bool BoardRig::Touched(int slot) {
  for (const AnapciSim::Access& a : Board().AccessLog())
    if (a.write && a.slot == slot) return true;
  return false;
}

}  // namespace torva::test
