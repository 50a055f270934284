// The placeholder firmware images, made at compile time: each region of an
// image is cut into records of nearly equal length with nearly equal gaps,
// so the records fill it from its first to its last address, and the data
// bytes come from a fixed pseudo-random sequence per image.
#include "kelvoldr/kelvoldr_images.h"

#include <array>
#include <cstdint>

namespace {

struct ImageRegion {
  std::uint32_t first;  // address of the first data byte
  std::uint32_t last;   // address of the last data byte
  std::uint32_t records;
  std::uint32_t bytes;
};

// The share of total that falls to part i of n (the shares add up to total).
constexpr std::uint32_t Share(std::uint32_t total, std::uint32_t i, std::uint32_t n) {
  return static_cast<std::uint32_t>(std::uint64_t{total} * (i + 1) / n - std::uint64_t{total} * i / n);
}

template <std::size_t N, std::size_t R>
constexpr std::array<KELVOLDR_IMAGE_RECORD, N> MakeImage(const ImageRegion (&regions)[R], std::uint32_t seed) {
  std::array<KELVOLDR_IMAGE_RECORD, N> image{};
  std::size_t at = 0;
  std::uint32_t random = seed;
  for (const ImageRegion& region : regions) {
    const std::uint32_t gaps = region.last - region.first + 1 - region.bytes;
    std::uint32_t address = region.first;
    for (std::uint32_t i = 0; i < region.records; ++i) {
      KELVOLDR_IMAGE_RECORD& record = image[at++];
      record.length = static_cast<UCHAR>(Share(region.bytes, i, region.records));
      record.address = static_cast<USHORT>(address);
      for (UCHAR j = 0; j < record.length; ++j) {
        random = random * 1103515245u + 12345u;
        record.data[j] = static_cast<UCHAR>(random >> 16);
      }
      address += record.length;
      if (i + 1 < region.records) address += Share(gaps, i, region.records - 1);
    }
  }
  image[at].type = 1;  // the end record: length 0, address 0
  return image;
}

constexpr ImageRegion kMainRegions[] = {{0x0000, 0x003F, 4, 64}, {0x1B40, 0x5F63, 1239, 16176}};
constexpr ImageRegion kLoaderRegions[] = {{0x0000, 0x0403, 58, 782}};

constexpr auto kMainImage = MakeImage<kKelvoldrMainImageRecords>(kMainRegions, 0x4B454C56u);
constexpr auto kLoaderImage = MakeImage<kKelvoldrLoaderImageRecords>(kLoaderRegions, 0x4C4F4144u);

}  // namespace

const KELVOLDR_IMAGE_RECORD* const kelvoldr_main_image = kMainImage.data();
const KELVOLDR_IMAGE_RECORD* const kelvoldr_loader_image = kLoaderImage.data();
