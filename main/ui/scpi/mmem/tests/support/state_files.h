#pragma once
// State files made and read by the tests on their own, with zlib and a
// bit-by-bit checksum, so that the program's writer and reader are checked
// against an independent version of the format.
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace mmemtest {

// The state files' checksum one bit at a time: reflected polynomial
// 0xEDB88320 (0x04C11DB7), register from 0, no final inversion.
inline uint32_t ReferenceChecksum(const std::string& bytes) {
  uint32_t crc = 0;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

inline std::string Deflate(const std::string& text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
            static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION);
  packed.resize(size);
  return packed;
}

// The text of a zlib stream; "<not zlib>" when it is none.
inline std::string Inflate(const std::string& packed) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return "<not zlib>";
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  std::string text;
  char buffer[65536];
  int result = Z_OK;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    result = inflate(&z, Z_NO_FLUSH);
    text.append(buffer, sizeof buffer - z.avail_out);
  } while (result == Z_OK);
  inflateEnd(&z);
  return result == Z_STREAM_END ? text : "<not zlib>";
}

struct Header {
  std::string product = "Torvax";
  std::string version = "A.03.04";
  bool checksum = true;  // false: no CHEKSUM line
};

// A state file's text: the header lines, the marker and the body.
inline std::string StateText(const std::string& body, const Header& h = {}) {
  std::string text;
  if (h.checksum) text += "// CHEKSUM: " + std::to_string(ReferenceChecksum(body)) + "\n";
  text += "// PRODUCT: " + h.product + "\n// SERIAL: 1234\n// VERSION: " + h.version +
          "\n// OPT: \n// DATE: 2026-01-02 03:04:05\n// @@@@@@@@@@\n";
  return text + body;
}

inline std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

}  // namespace mmemtest
