#pragma once
// Rendering tests compare what they drew with a reference PNG checked in
// beside the test. On a mismatch the rendering is written to the test's
// build folder as <name>.actual.png, to look at and, when the change is
// intended, to copy over the reference. Link torva_compat_gdi.
#include <filesystem>
#include <string>

#include "gdi/image.h"

namespace torva::test {

// Empty when actual equals <referenceDir>/<name>.png; else the reason,
// with the count of differing pixels and where the rendering went.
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
  int differing = 0;
  if (loaded && expected.width == actual.width && expected.height == actual.height)
    for (size_t i = 0; i < actual.pixels.size(); ++i) differing += actual.pixels[i] != expected.pixels[i];
  return (loaded ? "rendering differs from " : "no reference image ") + reference.string() + " (" + error + "; " +
         std::to_string(differing) + " pixels differ); the rendering is in " + out.string() + writeError;
}

}  // namespace torva::test
