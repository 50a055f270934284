// A stand-in analog board server library for the registration tests: each
// entry leaves a file named after itself in the folder that
// TORVA_TEST_MARKER names. With TORVA_TEST_BOARD_THROWS set, registering
// throws instead (a start-up that fails by an exception).
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

int32_t Mark(const char* name) {
  if (const char* folder = std::getenv("TORVA_TEST_MARKER")) std::ofstream(std::string(folder) + "/" + name) << name;
  return 0;
}

}  // namespace

extern "C" int32_t DllRegisterServer() {
  if (std::getenv("TORVA_TEST_BOARD_THROWS")) throw std::runtime_error("the board server library failed");
  return Mark("DllRegisterServer");
}
extern "C" int32_t DllUnregisterServer() { return Mark("DllUnregisterServer"); }
