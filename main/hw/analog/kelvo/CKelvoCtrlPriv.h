#pragma once
// The controller's stored settings and LO plan, shared by its source
// files.
//
// Thread: see CKelvoCtrl.h.
#include <cstdint>

#include "hw/analog/common/ana_status.h"
#include "hw/analog/kelvo/CKelvoApi.h"
#include "hw/analog/kelvo/CKelvoCtrl.h"

namespace Kelvo {

// The stored settings with their values after construction and reset.
struct CKelvoCtrl::Settings {
  int ovenStatus = 0;
  int referenceMode = 0;
  double loFrequency[2] = {3.025e9, 3.025e9};
  double loLevel[2] = {5.0, 5.0};
  std::uint8_t direction[2] = {1, 1};
  int loBandwidth[2] = {0, 0};
  int a4Dcbus[2] = {-1, -1};
  int a5Dcbus[2] = {-1, -1};
  double mixerBias[2] = {0.0, 0.0};
  int ifGain[2] = {0, 0};
  int a6Gain1[2] = {1, 1};
  int a6Gain2[2] = {1, 1};
  int a6Port[2] = {1, 1};
  int a6Dcbus = -1;
  int a6Att[2] = {0, 0};
  double corrScale[2] = {1.0, 1.0};
  int a12Dcbus = -1;
};

// One channel's LO setting: the grid frequency and the sequence values.
struct CKelvoCtrl::LoPlan {
  double frequency = 0;  // on the grid
  LoSequence values;
};

// Mapped onto E_FAIL as the controller's forwarding operations report it.
inline HRESULT Forward(HRESULT hr) { return hr < 0 ? static_cast<HRESULT>(0x80004005u) : 0; }

}  // namespace Kelvo
