#pragma once
// A simulated bus with programmed accessories (they come as the
// downconverter at once), what the drivers send recorded, and the device
// opened and driven as the program does: CreateFileA and device-control
// requests.
#include <gtest/gtest.h>

#include <vector>

#include "kelvosim/kelvo_sim.h"
#include "kernel/user_io.h"
#include "support/bus_recorder.h"

namespace kelvo_test {

struct Result {
  NTSTATUS status;
  ULONG_PTR information;
};

class KelvoRig {
 public:
  explicit KelvoRig(int accessories = 1, KernelSim::UsbBus::Plugging plugging = KernelSim::UsbBus::Plugging::Start) {
    sim.Bus().SetObserver(&recorder);
    for (int i = 0; i < accessories; ++i) plugged.push_back(sim.Plug(true, plugging));
    sim.WaitIdle();
  }
  ~KelvoRig() {
    for (HANDLE handle : handles_) CloseHandle(handle);
  }
  KelvoRig(const KelvoRig&) = delete;
  KelvoRig& operator=(const KelvoRig&) = delete;

  // Opens "\\.\Kelvo-0" (or another name); INVALID_HANDLE_VALUE on failure.
  HANDLE Open(DWORD access = GENERIC_READ | GENERIC_WRITE, const char* name = kKelvoDeviceName) {
    HANDLE handle = CreateFileA(name, access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) handles_.push_back(handle);
    return handle;
  }
  void Close(HANDLE handle) {
    std::erase(handles_, handle);
    CloseHandle(handle);
  }

  Result Ioctl(HANDLE handle, ULONG code, std::vector<std::uint8_t> in, std::vector<std::uint8_t>& out) {
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = NtDeviceIoControlFile(handle, nullptr, nullptr, nullptr, &io, code, in.data(),
                                                  static_cast<ULONG>(in.size()), out.data(),
                                                  static_cast<ULONG>(out.size()));
    return Result{status, io.Information};
  }
  // On the first handle opened (opened now when there is none).
  Result Ioctl(ULONG code, std::vector<std::uint8_t> in, std::vector<std::uint8_t>& out) {
    if (handles_.empty()) Open();
    return Ioctl(handles_.front(), code, std::move(in), out);
  }
  Result Ioctl(ULONG code, std::vector<std::uint8_t> in = {}, size_t outLength = 0) {
    std::vector<std::uint8_t> out(outLength);
    return Ioctl(code, std::move(in), out);
  }

  KelvoxSim::Accessory& Accessory(size_t i = 0) { return *plugged.at(i).accessory; }
  int Port(size_t i = 0) { return plugged.at(i).port; }

  BusRecorder recorder;  // outlives the bus, which reports until it is gone
  KelvoSim::SimulatedBus sim;
  std::vector<KelvoSim::PluggedAccessory> plugged;

 private:
  std::vector<HANDLE> handles_;
};

}  // namespace kelvo_test
