/*
 * Collects the URBs and setup packets that a simulated bus reports and turns request structures
 * into byte vectors for tests. The bus calls the two observer methods, which append to separate
 * lists under one mutex; the readers take the same mutex and return copies, so a test can look at
 * them while traffic goes on. Clearing between steps leaves only the traffic of the next one. The
 * request builders fill a structure in field order and hand it to Bytes.
 */
#pragma once
// Test support: what the drivers send on the simulated bus, recorded, and
// the records of the kelvo control codes built byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "kelvo/kelvo_codes.h"
#include "kernel/usb_bus.h"

namespace kelvo_test {

struct SetupRecord {
  int port;
  KernelSim::SetupPacket setup;
  std::vector<std::uint8_t> out;  // the data stage of an OUT request
};

// The pointers are kept as values to compare: the IRP and the buffer may be gone by the time a
// test reads the record.
struct UrbRecord {
  int port;
  USHORT function;
  USHORT length;  // the header's
  PIRP irp;
  const std::uint8_t* isoBuffer;  // an isochronous URB's buffer
  ULONG isoPackets;
};

class BusRecorder final : public KernelSim::IBusObserver {
 public:
  void OnUrb(int port, const URB& urb, PIRP irp) override {
    UrbRecord record{port, urb.UrbHeader.Function, urb.UrbHeader.Length, irp, nullptr, 0};
    // A URB is a union, so the isochronous fields are read only when the function code says they
    // are valid; otherwise they stay null and 0.
    if (record.function == URB_FUNCTION_ISOCH_TRANSFER) {
      record.isoBuffer = static_cast<const std::uint8_t*>(urb.UrbIsochronousTransfer.TransferBuffer);
      record.isoPackets = urb.UrbIsochronousTransfer.NumberOfPackets;
    }
    std::scoped_lock lock(mutex_);
    urbs_.push_back(record);
  }
  void OnSetup(int port, const KernelSim::SetupPacket& setup, std::span<const std::uint8_t> out) override {
    std::scoped_lock lock(mutex_);
    setups_.push_back(SetupRecord{port, setup, std::vector<std::uint8_t>(out.begin(), out.end())});
  }
  std::vector<SetupRecord> Setups() {
    std::scoped_lock lock(mutex_);
    return setups_;
  }
  std::vector<UrbRecord> Urbs() {
    std::scoped_lock lock(mutex_);
    return urbs_;
  }
  void Clear() {
    std::scoped_lock lock(mutex_);
    setups_.clear();
    urbs_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<SetupRecord> setups_;
  std::vector<UrbRecord> urbs_;
};

// Copies the object as it lies in memory, padding included, so Record must be trivially copyable.
template <class Record>
std::vector<std::uint8_t> Bytes(const Record& record) {
  std::vector<std::uint8_t> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

inline std::vector<std::uint8_t> Long(ULONG value) { return Bytes(value); }

inline std::vector<std::uint8_t> IsoRequest(ULONG pipe, ULONG packetSize, ULONG packetCount, ULONG perTransfer,
                                            ULONG transfers) {
  return Bytes(KELVO_ISO_REQUEST{pipe, packetSize, packetCount, perTransfer, transfers});
}

// The literal zeros fill fields that callers cannot choose.
inline std::vector<std::uint8_t> ControlRequest(UCHAR direction, UCHAR requestType, UCHAR recipient, UCHAR request,
                                                USHORT value = 0, USHORT index = 0) {
  return Bytes(KELVO_CONTROL_REQUEST{direction, requestType, recipient, 0, request, 0, value, index});
}

inline std::vector<std::uint8_t> VendorRequest(UCHAR request, USHORT value, USHORT length, UCHAR direction,
                                               UCHAR data = 0) {
  return Bytes(KELVO_VENDOR_REQUEST{request, 0, value, 0, length, direction, data});
}

// Names parameterised cases after their row's name.
struct RowName {
  template <class Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& row) const {
    return row.param.name;
  }
};

// Needs four bytes from offset on, which is not checked; the copy allows an unaligned offset.
inline std::uint32_t ReadLong(const std::vector<std::uint8_t>& bytes, size_t offset) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

}  // namespace kelvo_test
