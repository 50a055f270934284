#pragma once
// The two firmware images kelvoldr downloads, as constant arrays of 22-byte
// records in Intel HEX terms: a data record (type 0) carries up to 16
// bytes for one address; the first record of another type ends the image
// (each image ends with a type 1 record of length 0 at address 0).
//
// The images built in here are placeholders with the shipped images'
// shape: the main image has 1,243 data records with 16,240 bytes from
// 0x0000 to 0x5F63, 1,239 of them above 0x1B3F; the loader image has 58
// data records with 782 bytes from 0x0000 to 0x0403.
//
// Thread: any (constant data).
#include <cstddef>

#include "kernel/kernel.h"

#pragma pack(push, 1)
struct KELVOLDR_IMAGE_RECORD {
  UCHAR length;  // data bytes used, 0 to 16
  UCHAR padding;
  USHORT address;
  UCHAR type;  // 0 data; any other value ends the image
  UCHAR data[16];
  UCHAR padding2;
};
#pragma pack(pop)
static_assert(sizeof(KELVOLDR_IMAGE_RECORD) == 22);

inline constexpr std::size_t kKelvoldrMainImageRecords = 1244;  // with the end record
inline constexpr std::size_t kKelvoldrLoaderImageRecords = 59;

extern const KELVOLDR_IMAGE_RECORD* const kelvoldr_main_image;
extern const KELVOLDR_IMAGE_RECORD* const kelvoldr_loader_image;
