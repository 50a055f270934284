#pragma once
// Result codes of the downconverter control and the mapping of the
// accessory's status bytes onto them. A status byte of 0 is success; the
// transport's own bytes are 0x80 (no reply), 0x82 (device not open or a
// driver call failed) and 0x84 (bulk-in request too large); bytes with bit
// 7 set are failures, 0x01 to 0x7F successes with information.
//
// Thread: any (constants and a pure function).
#include <cstdint>

#include "hw/analog/common/ana_status.h"

namespace Kelvo {

inline constexpr HRESULT kS_OK = 0;
inline constexpr HRESULT kE_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT kE_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
inline constexpr HRESULT kE_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT kE_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT kE_NOTIMPL = static_cast<HRESULT>(0x80004001u);

inline constexpr std::uint8_t kStatusNoReply = 0x80;
inline constexpr std::uint8_t kStatusNotOpen = 0x82;
inline constexpr std::uint8_t kStatusTooLarge = 0x84;

// The HRESULT a status byte stands for.
constexpr HRESULT KelvoStatusToHresult(std::uint8_t status) {
  switch (status) {
    case 0x00: return kS_OK;
    case 0x80:
    case 0x81: return kE_FAIL;
    case 0x82: return kE_ACCESSDENIED;
    case 0x83: return kE_UNEXPECTED;
    case 0x84: return kE_INVALIDARG;
    case 0x85: return kE_NOTIMPL;
    default:
      return static_cast<HRESULT>((status & 0x80) ? 0x80040400u + status : 0x00040400u + status);
  }
}

}  // namespace Kelvo
