#pragma once
// The controller of the external downconverter, as far as the measurement
// controllers use it for its life cycle. The downconverter control adds the
// rest of its operations (LO, IF, reference, corrections, board tests) in
// their place around these. The hardware controllers' set owns one
// (HwGetters.h), the same with and without simulation; GetKelvoCtrl hands
// out the published set's.
//
// Thread: the UI thread.
#include <memory>
#include <string>

#include "hw/analog/ana_status.h"

class IKelvoCtrl {
 public:
  virtual ~IKelvoCtrl() = default;
  // Folder holding "kelvo\measctrl.xsvf" and folder holding "waittime.xml".
  virtual HRESULT SetFolders(const wchar_t* dataFolder, const wchar_t* configFolder) = 0;
  // Start-up: finds and opens the accessory.
  virtual HRESULT Initialize() = 0;
  // Reads the downconverter's wait times again.
  virtual HRESULT LoadConfig() = 0;
  // True while the accessory is present.
  virtual bool IsConnected() = 0;
  // Accessory reset (instrument reset).
  virtual HRESULT SetReset() = 0;
  // The accessory's identification: maker, model, serial number and
  // firmware revision, comma-separated; "0,0,0,0" while it is absent.
  virtual HRESULT GetDconverterIdn(std::string& out) = 0;
  // The accessory's model and product names, as the title bar shows them.
  virtual std::string GetModelName() = 0;
  virtual std::string GetProductName() = 0;
};

// Stores the downconverter controller of the published hardware set;
// ANA_E_FAIL and null while none is published.
HRESULT GetKelvoCtrl(IKelvoCtrl** out);

namespace AnaHw {

// A new downconverter controller (KelvoStandIn.cpp until the downconverter
// control lands).
std::unique_ptr<IKelvoCtrl> CreateKelvoCtrl();

}  // namespace AnaHw
