#pragma once
// Result codes of the downconverter control and the mapping of the
// accessory's status bytes onto them. A status byte of 0 is success; the
// transport's own bytes are 0x80 (no reply), 0x82 (device not open or a
// driver call failed) and 0x84 (bulk-in request too large); bytes with bit
// 7 set are failures, 0x01 to 0x7F successes with information.
//
// Thread: any (constants, a pure function and an error value).
#include <cstdint>
#include <exception>

#include "hw/analog/common/ana_status.h"

namespace Kelvo {

// The controller's names for the program's codes (com/hresult.h).
inline constexpr AnaHw::StatusCode kS_OK{S_OK};
inline constexpr AnaHw::StatusCode kE_FAIL{E_FAIL};
inline constexpr AnaHw::StatusCode kE_ACCESSDENIED{E_ACCESSDENIED};
inline constexpr AnaHw::StatusCode kE_UNEXPECTED{E_UNEXPECTED};
inline constexpr AnaHw::StatusCode kE_INVALIDARG{E_INVALIDARG};
inline constexpr AnaHw::StatusCode kE_NOTIMPL{E_NOTIMPL};

inline constexpr std::uint8_t kStatusNoReply = 0x80;
inline constexpr std::uint8_t kStatusNotOpen = 0x82;
inline constexpr std::uint8_t kStatusTooLarge = 0x84;

// The HRESULT a status byte stands for.
constexpr AnaHw::Status KelvoStatusToHresult(std::uint8_t status) {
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

// What a command of the channel throws when it fails: the failure code of
// its status byte or of the device. The controller's operations turn it into
// their status (CKelvoApi), so it never leaves the downconverter layer.
class KelvoError : public std::exception {
 public:
  explicit KelvoError(HRESULT code) : code_(code) {}
  HRESULT Code() const { return code_; }
  const char* what() const noexcept override { return "downconverter command failed"; }

 private:
  HRESULT code_;
};

}  // namespace Kelvo
