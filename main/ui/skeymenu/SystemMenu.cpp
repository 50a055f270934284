// The System page: printing, the screen image file, the backlight, the
// product information box and the help file, and the ways to the Misc
// Setup, Instrument Setup and Service pages.
#include <cstdio>
#include <string>
#include <vector>

#include "Pages.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiStream.h"
#include "SystemPages.h"
#include "base/BrellEvent.h"
#include "base/ProgramContext.h"
#include "base/brell_ver.h"
#include "fs/home.h"
#include "stx/string.h"
#include "ui/skeymenu/FileDialogState.h"
#include "ui/skeymenu/service/ServicePages.h"
#include "win/iphlpapi.h"
#include "win/profile.h"

namespace SkeyMenu {
namespace {

// The hardware address and IPv4 address of the host's first adapter;
// zeros without one.
struct NetworkIdentity {
  // The zero defaults are what the product box shows when FirstAdapter returns early.
  std::string mac = "00-00-00-00-00-00";
  std::string ip = "0.0.0.0";
};
// Reads the adapter table in two calls, one for its size and one for its contents, and uses the
// entry at the head of the returned linked list. Either call can come back with nothing usable,
// and the caller then gets the defaults instead of an error.
NetworkIdentity FirstAdapter() {
  NetworkIdentity id;
  ULONG size = 0;
  // With a null buffer the call just stores the needed byte count in size. Its result is not
  // looked at, because a size still at 0 is the test for having no adapters.
  GetAdaptersInfo(nullptr, &size);
  if (size == 0) return id;
  std::vector<unsigned char> buffer(size);
  // The list lives inside buffer, so its fields have to be copied into id before the function
  // returns.
  auto* list = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
  // The table can grow between the two calls, and the second one then fails because the buffer is
  // too short; the defaults stay in place.
  if (GetAdaptersInfo(list, &size) != 0) return id;
  std::string mac;
  // Bytes are joined with dashes, the first without one: 0x00, 0x1A, 0x2B become "00-1A-2B". Two
  // hex digits and the terminator fit in byte.
  for (UINT i = 0; i < list->AddressLength; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02X", list->Address[i]);
    mac += (i ? "-" : "") + std::string(byte);
  }
  id.mac = mac;
  id.ip = list->IpAddressList.IpAddress.String;
  return id;
}

// The text is put together anew on every call, so the network lines show the adapter's state at
// the moment the key is pressed.
std::string ProductInformation() {
  const NetworkIdentity net = FirstAdapter();
  char usb[64];
  // The identifier ends in "::" because the USB serial is appended further down: vendor 0x1234 and
  // product 0x00AB give "1234::00AB::" and then the serial.
  std::snprintf(usb, sizeof usb, "%04X::%04X::", brell_ver_get_usb_vendor_id(), brell_ver_get_usb_product_id());
  std::string text = std::string(brell_ver_get_model()) + " " + brell_ver_get_product_description() + "\n\n";
  text += "Serial No: " + brell_ver_get_serial_number() + "\n";
  text += std::string("FW revision: ") + brell_ver_get_firmware_revision() + "\n";
  text += std::string("FW build date: ") + brell_ver_get_build_date() + ", " + brell_ver_get_build_time() + "\n";
  text += "IP Address: " + net.ip + "\n";
  text += "MAC Address: " + net.mac + "\n";
  text += "USB ID: " + std::string(usb) + brell_ver_get_usb_serial() + "\n\n";
  text += std::string(brell_ver_get_copyright()) + "   ";
  return text;
}

// The constructor stores the numbers returned for the keys that need special handling, and the
// overrides compare against those members. Keys can therefore be inserted or moved without
// renumbering anything.
class SystemMenu final : public brell_ScpiMenuPage {
 public:
  SystemMenu() : brell_ScpiMenuPage("System") {
    AddScpiKey("HCOP:doprint", "Print");
    AddScpiKey("HCOP:ABOR", "Abort Printing");
    printerKey_ = AddPlainKey("Printer Setup ...");
    AddScpiKey("HCOP:IMAG", "Invert Image", kCycleKey);
    EndGroup();
    dumpKey_ = AddPlainKey("Dump\nScreen Image ...");
    EndGroup();
    AddChild(CreateMiscSetupMenu());
    AddScpiKey("SYST:BACKlight:STATe", "Backlight");
    EndGroup();
    AddChild(CreateInstrSetupMenu());
    EndGroup();
    serviceKey_ = AddChild(Service::MakeServiceMenu());
    EndGroup();
    productKey_ = AddPlainKey("Product\nInformation");
    EndGroup();
    helpKey_ = AddPlainKey("Help ...");
  }
  void OnChildUpdateCmdUI(int key, MenuMgr::ICmdUI& ui) override {
    // The flag is read again at every update, so the Service key follows a change of it while the
    // page exists.
    if (key == serviceKey_ && BrellContext::Current().quorvel.load()) ui.Enable(false);
  }
  void OnChildCommand(int key) override {
    if (key == printerKey_) ShowNotAvailable("Printer Setup", "printer settings program");
    if (key == dumpKey_) DumpScreen();
    if (key == productKey_) {
      // The modal scope has to outlive the message box; it ends with this block, after the box is
      // closed.
      DialogUtil::UseDialogBox_ modal;
      MessageBox(MainWindow(), ProductInformation().c_str(), "Product Information", MB_OK);
    }
    if (key == helpKey_) Command("SYST:openhelp");
  }

 private:
  // The image file of the screen as it was when the System key was
  // pressed; the chosen file type is kept in the settings file.
  void DumpScreen() {
    const std::wstring ini = (torva_fs::InstrumentHome() / "Torva.ini").wstring();
    // The order of the filters is part of the stored setting: index 1 is the bitmap and 2 is PNG.
    // Swapping them would change the meaning of a value already saved in the settings file.
    std::wstring filter = OneFilter(L"24-bit Bitmap (*.bmp)", L"*.bmp");
    filter += OneFilter(L"Portable Network Graphics (*.png)", L"*.png");
    // A missing entry yields 1, the bitmap filter, which matches the proposed extension.
    const int index = static_cast<int>(GetPrivateProfileIntW(L"SaveImageFile", L"FilterIndex", 1, ini.c_str()));
    const std::string path = ChooseFile(dump_, true, {L"image001", L"bmp", filter, index});
    // Cancelling leaves the stored file type as it was and sends no command.
    if (path.empty()) return;
    // The type is saved before the command runs, so the choice is kept even when writing the image
    // fails.
    WritePrivateProfileStringW(L"SaveImageFile", L"FilterIndex", std::to_wstring(dump_.GetFilterIndex()).c_str(),
                               ini.c_str());
    RunFileCommand("MMEM:STOR:doimage", path);
  }

  int printerKey_ = -1, dumpKey_ = -1, serviceKey_ = -1, productKey_ = -1, helpKey_ = -1;
  // Held by the page and not by DumpScreen, so the dialog's state carries over from one press to
  // the next.
  FileDialogState dump_;
};

}  // namespace

PagePtr CreateSystemMenu() { return std::make_unique<SystemMenu>(); }

}  // namespace SkeyMenu
