#pragma once
// What this instrument is: model, firmware revision and version, product
// texts, build stamp, serial number, the *IDN? and *OPT? answers and the
// identification of the device-side USB port.
//
// The serial number comes from the identification block that the analog
// board keeps and that start-up reads once through the board's DSP object
// (brell_ver_read_id_block); the program context keeps what it read. Until
// then the serial number is a broken invariant that answers "BAD_BAD".
//
// Identification block (little-endian):
//   offset 0   4 bytes  checksum: Crc32Update (stx/string.h, stride 1) over
//                       bytes 4 .. length-1, started from kIdBlockCrcSeed
//   offset 4   4 bytes  length of the block in bytes, at most 8192
//   offset 16  text     serial number, NUL-terminated
//
// Thread: the read runs once on the UI thread at start-up; the getters are
// safe on any thread after it (the port threads read the USB texts).
#include <cstdint>
#include <string>

class IAnapciDsp;

// The seed of the identification block's checksum, shared with the factory
// tool that writes the blocks.
inline constexpr uint32_t kIdBlockCrcSeed = 0x5A31B7C4u;

namespace BrellConst {
// The program's copyright notice; the statistics plug-in, which links none
// of the program's libraries, reports it too.
inline constexpr char kCopyright[] = "Copyright (C) Maxtrel Technologies. All rights reserved.";
}  // namespace BrellConst

const char* brell_ver_get_company();           // "Maxtrel Technologies": the maker
const char* brell_ver_get_model();             // "Torvax"
const char* brell_ver_get_firmware_revision();  // "A.03.04"
const char* brell_ver_get_revision_letter();    // "A": leads the revision
const char* brell_ver_get_firmware_version();   // "03.04": state files, version check
const char* brell_ver_get_product_description();
const char* brell_ver_get_exe_name();           // "Torva.EXE"
// The compiler's build stamp: "Mmm dd yyyy" and "hh:mm:ss".
const char* brell_ver_get_build_date();
const char* brell_ver_get_build_time();
// The two notices of the product information page.
const char* brell_ver_get_copyright();
const char* brell_ver_get_copyright2();

// True when the model's last character is not "A" (revision-B hardware);
// always true for this model.
bool brell_ver_is_model_rev_b();

// Reads the identification block through the DSP object (null: no board).
// Never fails loudly: the serial number becomes the block's text, or
// "----------" without a board or when the read fails, "(No Information)"
// for a length field that does not describe a block, "(checksum error)"
// for a damaged block.
void brell_ver_read_id_block(IAnapciDsp* dsp);

std::string brell_ver_get_serial_number();
// "Maxtrel Technologies,<model>,<serial>,<firmware revision>".
std::string brell_ver_get_idn();
// The *OPT? answer: empty (no options); "BAD_BAD" before the block read.
std::string brell_ver_get_option_string();

// The device-side USB port's vendor id, product id (0x0E09 on revision-B
// hardware, else 0x0809) and serial: "TorvaUSB%02d" with the setting
// "dusb_dmy_ser_no" while "dusb_dmy_ser_stat" is on, else the serial
// number. The serial reads the settings store, which must be open.
uint16_t brell_ver_get_usb_vendor_id();
uint16_t brell_ver_get_usb_product_id();
std::string brell_ver_get_usb_serial();
