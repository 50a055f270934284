#pragma once
// The A2 board's DC-bus sources, one row each: the code that the A2
// controller's SetDcbusSelect and the A2 group's DSP command carry (0x2000
// + n), the choice and soft-key label of DIAGnostic:SERVice:A2:DCBus:SELect,
// the value of the board's register 8 that routes the source to the bus,
// the single-precision scale of its reading (0: not scaled) and the bit of
// the analog self test's element that measures it (0: not measured; its
// name is "A2_DCBUS_" and the choice).
//
// Thread: any (data).
#include <cstdint>

namespace AnaHw {

struct A2DcBusSource {
  std::int32_t code;
  const char* choice;
  const char* label;
  std::uint16_t register8;
  float scale;
  std::int32_t selfTestBit;
};

// The two scales near 11 are distinct single-precision constants.
inline constexpr A2DcBusSource kA2DcBus[] = {
    {0x2000, "OFF", "OFF", 0, 0.0f, 0},
    {0x2001, "ICONtrol", "I Control", 1, 0.07032348f, 0},
    {0x2002, "VCONtrol", "V Control", 3, 22.581394f, 0},
    {0x2003, "IPOWer", "I Power", 5, 0.07032348f, 0},
    {0x2004, "VPOWer", "V Power", 7, 10.999999f, 0},
    {0x2005, "VCOFfset", "VC Offset", 9, 0.1f, 0},
    {0x2006, "AGND", "AGND", 11, 1.0f, 0x1},
    {0x2007, "F1P20", "F1P20", 31, 11.000001f, 0x2},
    {0x2008, "F1N05", "F1N05", 63, 11.000001f, 0x4},
    {0x2009, "F2P25", "F2P25", 95, 11.000001f, 0x8},
    {0x200a, "F2N05", "F2N05", 127, 11.000001f, 0x10},
    {0x200b, "F3P20", "F3P20", 159, 11.000001f, 0},
    {0x200c, "P10V", "P10V", 191, 11.000001f, 0x20},
    {0x200d, "N10V", "N10V", 223, 11.000001f, 0x40},
    {0x200e, "P05V", "P05V", 255, 11.000001f, 0x80},
};

// The control voltage's source, which the self test's control-output
// element reads.
inline constexpr std::int32_t kA2DcBusVControl = kA2DcBus[2].code;

// The row of a code; null when no source has it.
constexpr const A2DcBusSource* A2DcBusOf(std::int32_t code) {
  for (const A2DcBusSource& source : kA2DcBus)
    if (source.code == code) return &source;
  return nullptr;
}

}  // namespace AnaHw
