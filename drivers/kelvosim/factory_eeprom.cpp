// The identification record of the factory EEPROM.
#include "kelvosim/factory_eeprom.h"

#include <algorithm>

#include "stx/string.h"

namespace KelvoSim {
namespace {

// Low byte first: 128 at offset 56 is stored as 80 00 00 00.
void PutLong(std::vector<std::uint8_t>& image, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) image[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> FactoryEeprom(const std::string& serial) {
  std::vector<std::uint8_t> image = FactoryEepromData();
  std::fill_n(image.begin(), 64, 0);
  PutLong(image, 4, 64);
  // At most 31 characters, bytes 8 to 38, so byte 39 stays zero.
  std::copy_n(serial.begin(), std::min<std::size_t>(serial.size(), 31), image.begin() + 8);
  PutLong(image, 52, 64);
  PutLong(image, 56, 128);
  // Must come last: the checksum covers bytes 4 to 63, all the fields above.
  PutLong(image, 0, stx::Crc32Update(image.data() + 4, 60, 1, 0));
  return image;
}

}  // namespace KelvoSim
