// Identification as *IDN?, *OPT?, the state files and the USB port see it:
// the serial number from the board's identification block read through a
// stand-in DSP object, in every state the block can be in.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <cctype>
#include <string>
#include <vector>

#include "anapci/anapci.h"
#include "base/brell_conf.h"
#include "base/brell_ver.h"
#include "stx/string.h"
#include "testing/asserts.h"
#include "testing/temp_home.h"

namespace {

// A DSP object that hands out a prepared identification block.
class IdBlockDsp : public IAnapciDsp {
 public:
  // No counting is done: the object lives on a test's stack, so a Release must not delete it.
  unsigned long AddRef() override { return 1; }
  unsigned long Release() override { return 1; }
  HRESULT AttachBoard(IAnapciBoard*, long) override { return S_OK; }
  HRESULT SetDataFolder(const wchar_t*) override { return S_OK; }
  // Copies no more than the block holds, although FactoryBlock makes its vector four bytes longer.
  // The bytes are delivered even when result is a failure, so the readFails case shows that the
  // return code decides and not the data.
  HRESULT ReadIdBlock(uint8_t (&block)[kAnapciIdBlockSize]) override {
    ++reads;
    std::memcpy(block, bytes.data(), std::min(bytes.size(), sizeof block));
    return result;
  }
  HRESULT ArmPowerButton() override { return S_OK; }
  HRESULT SetTrigOutLevel(long) override { return S_OK; }
  HRESULT SetTrigOutPolarity(bool) override { return S_OK; }

  std::vector<uint8_t> bytes;
  HRESULT result = S_OK;
  int reads = 0;
};

// Stores the lowest byte first, so 64 becomes 40 00 00 00 in hex. The caller has to leave four
// bytes of room from at on.
void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A block as the factory writes it: serial at 16, checksum over the rest.
std::vector<uint8_t> FactoryBlock(const std::string& serial, uint32_t length) {
  // Everything from length on stays 0xEE, so a reader that runs past the stated length meets bytes
  // that are neither zero nor part of the checksum.
  std::vector<uint8_t> b(kAnapciIdBlockSize + 4, 0xEE);
  std::fill(b.begin(), b.begin() + length, 0);
  PutLe32(b, 4, length);
  std::memcpy(b.data() + 16, serial.c_str(), serial.size() + 1);
  // Fills the rest of the block after the serial's NUL with a changing pattern, so the serial is
  // right only if reading stops at that NUL.
  for (uint32_t i = 16 + static_cast<uint32_t>(serial.size()) + 1; i < length; ++i) b[i] = static_cast<uint8_t>(i * 7);
  // Has to come last: the checksum covers bytes 4 to length - 1, which include the length field
  // and the serial. Only the four bytes that hold the checksum itself are left out.
  PutLe32(b, 0, stx::Crc32Update(b.data() + 4, length - 4, 1, kIdBlockCrcSeed));
  return b;
}

std::string Idn(const std::string& serial) { return "Maxtrel Technologies,Torvax," + serial + ",A.03.04"; }

TEST(BrellVer, FixedTextsAndTheRevisionBModel) {
  EXPECT_STREQ(brell_ver_get_model(), "Torvax");
  EXPECT_TRUE(brell_ver_is_model_rev_b());
  EXPECT_STREQ(brell_ver_get_firmware_revision(), "A.03.04");
  // The letter leads the revision and the version is the rest of it.
  EXPECT_EQ(std::string(brell_ver_get_firmware_revision()),
            std::string(brell_ver_get_revision_letter()) + "." + brell_ver_get_firmware_version());
  EXPECT_STREQ(brell_ver_get_product_description(), "Signal Source Analyzer");
  EXPECT_STREQ(brell_ver_get_exe_name(), "Torva.EXE");
  // "Mmm dd yyyy" and "hh:mm:ss".
  const std::string date = brell_ver_get_build_date();
  const std::string time = brell_ver_get_build_time();
  // The size is asserted, not just expected, because the lines below index into the text and take
  // the year from position 7.
  ASSERT_EQ(date.size(), 11u);
  EXPECT_TRUE(std::isupper(static_cast<unsigned char>(date[0])));
  EXPECT_EQ(date[3], ' ');
  EXPECT_EQ(date[6], ' ');
  EXPECT_GE(std::stoi(date.substr(7)), 2024);
  ASSERT_EQ(time.size(), 8u);
  EXPECT_EQ(time[2], ':');
  EXPECT_EQ(time[5], ':');
  EXPECT_STRNE(brell_ver_get_copyright(), brell_ver_get_copyright2());
  EXPECT_EQ(brell_ver_get_usb_product_id(), 0x0E09);
}

TEST(BrellVer, BeforeTheBlockIsReadTheSerialIsABrokenInvariant) {
  // The id that was read is kept for the whole process, so an earlier case could already have
  // filled it. The threadsafe style starts the program again for the child, which then runs only
  // this case.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A fresh process: nothing has read the block there yet.
  EXPECT_EXIT(
      {
        torva::test::ExpectAsserts asserts;
        const bool ok = brell_ver_get_serial_number() == "BAD_BAD" && brell_ver_get_option_string() == "BAD_BAD" &&
                        brell_ver_get_idn() == Idn("BAD_BAD") && asserts.Saw("serial number asked before the instrument's id was read");
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

struct BlockCase {
  // Also becomes the suffix of the test's name, so it has to be unique and made of letters and
  // digits.
  const char* name;
  std::vector<uint8_t> bytes;
  HRESULT result;
  // What the serial getter should return, which for a bad block is the text that stands in for the
  // number.
  std::string serial;
};

class IdBlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(IdBlockTest, SerialInIdnAndOptions) {
  IdBlockDsp dsp;
  dsp.bytes = GetParam().bytes;
  dsp.result = GetParam().result;
  brell_ver_read_id_block(&dsp);
  // One call reads the board once; the getters below work from what was kept and do not go back to
  // the DSP.
  EXPECT_EQ(dsp.reads, 1);
  EXPECT_EQ(brell_ver_get_serial_number(), GetParam().serial);
  EXPECT_EQ(brell_ver_get_idn(), Idn(GetParam().serial));
  EXPECT_EQ(brell_ver_get_option_string(), "");
}

// Flipping a bit always changes the byte, whatever it held, where writing a fixed value might
// happen to match it. The vector is taken by value, so the caller's block stays intact.
std::vector<uint8_t> Damaged(std::vector<uint8_t> b, size_t at) {
  b[at] ^= 0x01;
  return b;
}

// The serial runs up to the block's last byte and the byte after the
// block is not a NUL either.
std::vector<uint8_t> SerialToTheEnd() {
  // The serial fills bytes 16 to 23 of a 24-byte block, so its NUL lands at byte 24, outside the
  // block, and is then overwritten. Only the stated length can end the serial.
  std::vector<uint8_t> b = FactoryBlock("ABCDEFGH", 24);
  b[24] = 'Z';
  return b;
}

// Leaves the old checksum in place. An impossible length is still reported as no information, so
// the length is judged before the checksum; 63 is plausible and fails at the checksum.
std::vector<uint8_t> WithLength(std::vector<uint8_t> b, uint32_t length) {
  PutLe32(b, 4, length);
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    BrellVer, IdBlockTest,
    ::testing::Values(
        BlockCase{"good", FactoryBlock("MY12345678", 64), S_OK, "MY12345678"},
        BlockCase{"fullSize", FactoryBlock("JP00000042", kAnapciIdBlockSize), S_OK, "JP00000042"},
        BlockCase{"readFails", FactoryBlock("MY12345678", 64), E_FAIL, "----------"},
        BlockCase{"tooLong", WithLength(FactoryBlock("MY12345678", 64), kAnapciIdBlockSize + 1), S_OK,
                  "(No Information)"},
        BlockCase{"lengthZero", WithLength(FactoryBlock("MY12345678", 64), 0), S_OK, "(No Information)"},
        BlockCase{"lengthInsideHeader", WithLength(FactoryBlock("MY12345678", 64), 12), S_OK, "(No Information)"},
        BlockCase{"damagedLength", WithLength(FactoryBlock("MY12345678", 64), 63), S_OK, "(checksum error)"},
        BlockCase{"damagedSerial", Damaged(FactoryBlock("MY12345678", 64), 17), S_OK, "(checksum error)"},
        BlockCase{"damagedLastByte", Damaged(FactoryBlock("MY12345678", 64), 63), S_OK, "(checksum error)"},
        BlockCase{"damagedChecksum", Damaged(FactoryBlock("MY12345678", 64), 2), S_OK, "(checksum error)"},
        // A byte after the block's end is not covered.
        BlockCase{"byteAfterTheEnd", Damaged(FactoryBlock("MY12345678", 64), 64), S_OK, "MY12345678"},
        BlockCase{"serialWithoutNul", SerialToTheEnd(), S_OK, "ABCDEFGH"}),
    [](const ::testing::TestParamInfo<BlockCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST(BrellVer, WithoutABoardTheSerialIsTenHyphens) {
  // Without a DSP object the result is the same ten hyphens as after a failed read.
  brell_ver_read_id_block(nullptr);
  EXPECT_EQ(brell_ver_get_idn(), "Maxtrel Technologies,Torvax,----------,A.03.04");
}

TEST(BrellVer, UsbSerialIsTheMadeUpNumberWhileItsSettingIsOn) {
  // Declared before the settings are opened and destroyed after they are closed, so the home
  // folder exists for as long as they are in use.
  torva::test::TempHome home;
  brell_conf_open();
  IdBlockDsp dsp;
  dsp.bytes = FactoryBlock("SG44556677", 128);
  brell_ver_read_id_block(&dsp);

  EXPECT_EQ(brell_ver_get_usb_serial(), "SG44556677");
  // The number alone has no effect; it is used once the switch below is on. It is then padded to
  // two digits, 7 giving 07, which keeps the serial at ten characters.
  brell_conf_set_dusb_dmy_ser_no(7);
  EXPECT_EQ(brell_ver_get_usb_serial(), "SG44556677");
  brell_conf_set_dusb_dmy_ser_stat(true);
  EXPECT_EQ(brell_ver_get_usb_serial(), "TorvaUSB07");
  brell_conf_set_dusb_dmy_ser_no(42);
  EXPECT_EQ(brell_ver_get_usb_serial(), "TorvaUSB42");
  brell_conf_close();
}

}  // namespace
