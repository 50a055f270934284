/*
 * Answers identity queries from constants compiled in here and from one mutex-guarded record in
 * the program context. The start-up read fetches the raw block, checks it, and then publishes
 * either the serial text or a placeholder saying why there is none. Later getters copy that text
 * out under the lock, and the identification string and the USB serial are composed from it on
 * each call. A getter that needs the record must therefore run after the read, while the model and
 * version texts can be asked for at any time.
 */
#include "base/brell_ver.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "anapci/anapci.h"
#include "base/ProgramContext.h"
#include "base/brell_conf.h"
#include "stx/assert.h"
#include "stx/string.h"

namespace {

constexpr size_t kChecksumOffset = 0;
constexpr size_t kLengthOffset = 4;
constexpr size_t kSerialOffset = 16;

// Stand-in vendor id of the maker's USB devices.
constexpr uint16_t kUsbVendorId = 0x1A7E;
constexpr uint16_t kUsbProductIdRevB = 0x0E09;
constexpr uint16_t kUsbProductIdRevA = 0x0809;

const char kNoBoardSerial[] = "----------";
const char kNoInformation[] = "(No Information)";
const char kChecksumError[] = "(checksum error)";
const char kBad[] = "BAD_BAD";

struct IdBlockBuffer {
  uint8_t bytes[kAnapciIdBlockSize];
};

// What the block read left, a part of the program context: written once at
// start-up, read by any thread.
struct IdState {
  std::mutex mutex;
  bool read = false;
  std::string serial;
  std::vector<uint8_t> image;  // the last good block
};

IdState& Id() { return BrellContext::Current().Part<IdState>(); }

uint32_t ReadLe32(const uint8_t* p) {
  // Each byte is widened to unsigned before its shift, because a byte of 0x80 or more moved up 24
  // bits would overflow a signed int. Bytes 00 20 00 00 give 0x2000, or 8192.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The serial text of a checked block: up to its NUL or the block's end.
std::string SerialOf(const uint8_t* block, size_t length) {
  if (length <= kSerialOffset) return {};
  const char* text = reinterpret_cast<const char*>(block + kSerialOffset);
  // The bounded scan keeps a text without a NUL from running past the block.
  return std::string(text, strnlen(text, length - kSerialOffset));
}

// The serial text for a block read from the board, keeping a good block's
// image. A length that cannot even hold the header is no block at all.
std::string CheckBlock(const uint8_t* block, std::vector<uint8_t>& image) {
  const uint32_t length = ReadLe32(block + kLengthOffset);
  // The lower bound also keeps the length - kLengthOffset below from wrapping, and the upper one
  // keeps the checksum inside the buffer. A length of exactly 16 passes and yields an empty
  // serial.
  if (length > kAnapciIdBlockSize || length < kSerialOffset) return kNoInformation;
  const uint32_t stored = ReadLe32(block + kChecksumOffset);
  const uint32_t computed = stx::Crc32Update(block + kLengthOffset, length - kLengthOffset, 1, kIdBlockCrcSeed);
  if (stored != computed) return kChecksumError;
  image.assign(block, block + length);
  return SerialOf(image.data(), image.size());
}

}  // namespace

const char* brell_ver_get_model() { return "Torvax"; }
const char* brell_ver_get_firmware_revision() { return "A.03.04"; }
const char* brell_ver_get_revision_letter() { return "A"; }
const char* brell_ver_get_firmware_version() { return "03.04"; }
const char* brell_ver_get_product_description() { return "Signal Source Analyzer"; }
const char* brell_ver_get_exe_name() { return "Torva.EXE"; }
const char* brell_ver_get_build_date() { return __DATE__; }
const char* brell_ver_get_build_time() { return __TIME__; }
const char* brell_ver_get_copyright() { return BrellConst::kCopyright; }
const char* brell_ver_get_copyright2() {
  return "Portions of this software are licensed to Maxtrel Technologies by their authors.";
}

bool brell_ver_is_model_rev_b() {
  const char* model = brell_ver_get_model();
  size_t n = std::strlen(model);
  // The test is case-sensitive, and the n == 0 check comes first so that an empty model never
  // indexes before its start.
  return n == 0 || model[n - 1] != 'A';
}

void brell_ver_read_id_block(IAnapciDsp* dsp) {
  std::string serial = kNoBoardSerial;
  std::vector<uint8_t> image;
  if (dsp) {
    auto block = std::make_unique<IdBlockBuffer>();
    if (SUCCEEDED(dsp->ReadIdBlock(block->bytes))) serial = CheckBlock(block->bytes, image);
  }
  // The lock is taken only after the board has answered, so getters on other threads don't wait
  // for the transfer.
  IdState& id = Id();
  std::scoped_lock lock(id.mutex);
  id.read = true;
  id.serial = std::move(serial);
  if (!image.empty()) id.image = std::move(image);
}

std::string brell_ver_get_serial_number() {
  IdState& id = Id();
  std::scoped_lock lock(id.mutex);
  if (!STX_VERIFY_MSG(id.read, "serial number asked before the instrument's id was read")) return kBad;
  return id.serial;
}

const char* brell_ver_get_company() { return "Maxtrel Technologies"; }

std::string brell_ver_get_idn() {
  // The serial getter takes the mutex itself, so this function must not hold it. The temporary
  // string lives until the format call is done.
  return stx::format("%s,%s,%s,%s", brell_ver_get_company(), brell_ver_get_model(), brell_ver_get_serial_number().c_str(),
                     brell_ver_get_firmware_revision());
}

std::string brell_ver_get_option_string() {
  IdState& id = Id();
  std::scoped_lock lock(id.mutex);
  return id.read ? std::string() : std::string(kBad);
}

uint16_t brell_ver_get_usb_vendor_id() { return kUsbVendorId; }

uint16_t brell_ver_get_usb_product_id() {
  return brell_ver_is_model_rev_b() ? kUsbProductIdRevB : kUsbProductIdRevA;
}

std::string brell_ver_get_usb_serial() {
  // The number is padded to at least two digits: 7 gives "TorvaUSB07", 123 gives "TorvaUSB123".
  // This branch doesn't need the block read.
  if (brell_conf_get_dusb_dmy_ser_stat()) return stx::format("TorvaUSB%02d", brell_conf_get_dusb_dmy_ser_no());
  return brell_ver_get_serial_number();
}
