#pragma once
// Status codes of the hardware layer. Every controller operation returns a
// 32-bit HRESULT-style code: 0 for success, a negative code for failure.
// The automation layer's HRESULT is the same 32-bit type, so the codes pass
// through unchanged.
#include <cstdint>

using HRESULT = std::int32_t;

inline constexpr HRESULT ANA_S_OK = 0;
inline constexpr HRESULT ANA_E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT ANA_E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT ANA_E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

// Measurement channels of the boards that serve two (A4, A6): 0 and 1.
inline constexpr int N_MAX_CHAN = 2;
