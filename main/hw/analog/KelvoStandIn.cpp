// Until the downconverter control lands, CreateKelvoCtrl makes a controller
// for an accessory that is never connected: its life-cycle operations keep
// the folders and succeed without touching anything. The downconverter
// control replaces this file with its own CreateKelvoCtrl.
#include <string>

#include "hw/analog/IKelvoCtrl.h"

namespace {

class CKelvoCtrlAbsent final : public IKelvoCtrl {
 public:
  HRESULT SetFolders(const wchar_t* dataFolder, const wchar_t* configFolder) override {
    dataFolder_ = dataFolder ? dataFolder : L"";
    configFolder_ = configFolder ? configFolder : L"";
    return ANA_S_OK;
  }
  HRESULT Initialize() override { return ANA_S_OK; }
  HRESULT LoadConfig() override { return ANA_S_OK; }
  bool IsConnected() override { return false; }
  HRESULT SetReset() override { return ANA_S_OK; }
  HRESULT GetDconverterIdn(std::string& out) override {
    out = "0,0,0,0";
    return ANA_S_OK;
  }
  std::string GetModelName() override { return "Kelvox"; }
  std::string GetProductName() override { return "Microwave Downconverter"; }

 private:
  std::wstring dataFolder_;
  std::wstring configFolder_;
};

}  // namespace

std::unique_ptr<IKelvoCtrl> AnaHw::CreateKelvoCtrl() { return std::make_unique<CKelvoCtrlAbsent>(); }
