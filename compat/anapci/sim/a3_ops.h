#pragma once
// The simulated A3 DSP's operation codes that its model and its receiver
// both act on (the codes of the board's firmware protocol).
//
// Thread: constants.
#include <cstdint>

namespace AnapciSim::A3Code {

inline constexpr uint32_t kReadWindow = 470;
inline constexpr uint32_t kStageEntry = 405;
inline constexpr uint32_t kSegmentCount = 453;
inline constexpr uint32_t kRatio = 1410;
inline constexpr uint32_t kStages1 = 1412;
inline constexpr uint32_t kCodes = 1416;
inline constexpr uint32_t kFetchDdf = 1422;
inline constexpr uint32_t kBins = 1424;
inline constexpr uint32_t kSamples = 1426;
inline constexpr uint32_t kMeasMode = 1434;
inline constexpr uint32_t kLevel = 1437;
inline constexpr uint32_t kIfAcquisition = 1440;
inline constexpr uint32_t kOffset = 1441;
inline constexpr uint32_t kHarmonics = 1464;
inline constexpr uint32_t kPllStatus = 1481;
inline constexpr uint32_t kDetector = 1482;
inline constexpr uint32_t kMemoryMode = 1808;
inline constexpr uint32_t kMemoryCount = 1810;

}  // namespace AnapciSim::A3Code
