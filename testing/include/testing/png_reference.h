#pragma once
// Rendering tests compare what they drew with a reference PNG checked in
// beside the test. On a mismatch the rendering is written to the test's
// build folder as <name>.actual.png, to look at and, when the change is
// intended, to copy over the reference. Link torva_compat_gdi.
#include <filesystem>
#include <string>

#include "gdi/image.h"

namespace torva::test {

// Empty when the images are equal; else how they differ: their sizes, or
// how many pixels differ and where the first one is.
inline std::string ImageDifference(const torva_gdi::Image& actual, const torva_gdi::Image& expected) {
  if (actual == expected) return {};
  if (actual.width != expected.width || actual.height != expected.height || actual.width <= 0)
    return std::to_string(actual.width) + "x" + std::to_string(actual.height) + " instead of " +
           std::to_string(expected.width) + "x" + std::to_string(expected.height);
  size_t differing = 0, first = actual.pixels.size();
  for (size_t i = 0; i < actual.pixels.size() && i < expected.pixels.size(); ++i)
    if (actual.pixels[i] != expected.pixels[i] && differing++ == 0) first = i;
  const size_t width = static_cast<size_t>(actual.width);
  return std::to_string(differing) + " pixels differ, the first at x " + std::to_string(first % width) + ", y " +
         std::to_string(first / width);
}

// Empty when actual equals <referenceDir>/<name>.png; else the reason,
// with how the images differ and where the rendering went.
inline std::string CompareWithReferencePng(const torva_gdi::Image& actual, const std::filesystem::path& referenceDir,
                                           const std::filesystem::path& outputDir, const std::string& name) {
  const std::filesystem::path reference = referenceDir / (name + ".png");
  torva_gdi::Image expected;
  std::string error;
  const bool loaded = torva_gdi::ReadPng(reference, expected, error);
  if (loaded && actual == expected) return {};
  const std::filesystem::path out = outputDir / (name + ".actual.png");
  std::string writeError;
  torva_gdi::WritePng(actual, out, writeError);
  return (loaded ? "rendering differs from " : "no reference image ") + reference.string() + " (" +
         (loaded ? ImageDifference(actual, expected) : error) + "); the rendering is in " + out.string() + writeError;
}

}  // namespace torva::test
