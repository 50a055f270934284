// The downconverter's transport and board operations on the real driver
// stack: what goes out on the wire, how replies and statuses come back.
#include <gtest/gtest.h>

#include <functional>

#include "hw/analog/kelvo/CKelvoApi.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/kelvo/CKelvoChannel.h"
#include "hw/analog/kelvo/CKelvoTransport.h"
#include "hw/analog/kelvo/KelvoStatus.h"
#include "kelvo/kelvo_codes.h"
#include "support/kelvo_rig.h"

namespace {

using torva::test::KelvoPacket;
using Bytes = std::vector<std::uint8_t>;

// An open, started channel on the rig's accessory, its records cleared.
class KelvoWire : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(api.Connect(), Kelvo::kS_OK);
    ASSERT_EQ(api.Start(), Kelvo::kS_OK);
    rig.recorder->Clear();
  }
  void TearDown() override { AnaHw::IgnoreResult(api.Disconnect(), AnaHw::Unchecked::kStep); }

  torva::test::KelvoRig rig;
  Kelvo::CKelvoApi api{std::make_unique<Kelvo::CKelvoChannel>(kKelvoDeviceName)};
};

Bytes Triples(std::initializer_list<std::array<std::uint8_t, 3>> triples) {
  Bytes out;
  for (const auto& t : triples) out.insert(out.end(), t.begin(), t.end());
  return out;
}

const Bytes kClearList = Triples(
    {{0x18, 0, 0xFF}, {0x84, 0, 0x3F}, {0xA4, 0, 0x3F}, {0x92, 0, 0x1F}, {0xB2, 0, 0x1F}, {0xC1, 0, 0x0F}});

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct WireRow {
  const char* name;
  std::function<HRESULT(Kelvo::CKelvoApi&)> operation;
  HRESULT result;
  std::vector<KelvoPacket> packets;
};

std::ostream& operator<<(std::ostream& os, const WireRow& row) { return os << row.name; }

class WireTable : public KelvoWire, public ::testing::WithParamInterface<WireRow> {};

TEST_P(WireTable, SendsThePackets) {
  const WireRow& row = GetParam();
  EXPECT_EQ(row.operation(api), row.result);
  EXPECT_EQ(rig.recorder->Packets(), row.packets);
}

Kelvo::LoSequence LoSequenceWithGain(int gain) {
  Kelvo::LoSequence v;
  v.loopGain = gain;
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Kelvo, WireTable,
    ::testing::Values(
        WireRow{"ParameterMostSignificantFirst", [](auto& a) { return a.SetA12Dac(0, 0x1234); }, Kelvo::kS_OK,
                {{{17, 0, 0x12, 0x34}, {}}}},
        WireRow{"NoParametersSendsTheCodeAlone", [](auto& a) {
                  std::uint8_t flags = 0;
                  return a.GetStatusFlags(flags);
                }, Kelvo::kS_OK, {{{22}, {}}}},
        WireRow{"SamplerAttenuatorThreeModifies", [](auto& a) { return a.SetSamplerAtt(0, 0x2D); }, Kelvo::kS_OK,
                {{{7, 0x86, 0x40, 0xC0}, {}}, {{7, 0x87, 0xC0, 0xC0}, {}}, {{7, 0x83, 0x80, 0xC0}, {}}}},
        WireRow{"A4DcbusExclusiveOnChannel2", [](auto& a) { return a.SelectA4Dcbus(1, 14, true); }, Kelvo::kS_OK,
                {{{10, 0, 8}, Concat(kClearList, Triples({{0x18, 0x2F, 0xFF}, {0xA4, 0x20, 0x3F}}))}}},
        WireRow{"A12DcbusExclusive", [](auto& a) { return a.SelectA12Dcbus(12, true); }, Kelvo::kS_OK,
                {{{10, 0, 7}, Concat(kClearList, Triples({{0x18, 0x2C, 0xFF}}))}}},
        WireRow{"A12DcbusPlainWrite", [](auto& a) { return a.SelectA12Dcbus(12, false); }, Kelvo::kS_OK,
                {{{5, 0x18, 0x2C}, {}}}},
        WireRow{"A5DcbusNoneWritesZero", [](auto& a) { return a.SelectA5Dcbus(0, -1, false); }, Kelvo::kS_OK,
                {{{7, 0x92, 0, 0x1F}, {}}}},
        WireRow{"FbusClockCrossedOver", [](auto& a) {
                  double f = 0;
                  int o = 0;
                  return a.MeasureA12Fbus(5, f, o);
                }, Kelvo::kS_OK, {{{19, 6}, {}}}},
        WireRow{"FbusResCrossedOver", [](auto& a) {
                  double f = 0;
                  int o = 0;
                  return a.MeasureA12Fbus(6, f, o);
                }, Kelvo::kS_OK, {{{19, 5}, {}}}},
        WireRow{"FbusSourceOutOfRange", [](auto& a) {
                  double f = 0;
                  int o = 0;
                  return a.MeasureA12Fbus(7, f, o);
                }, Kelvo::kE_INVALIDARG, {}},
        WireRow{"A6Gain0OnChannel1SetsBit0", [](auto& a) { return a.SetA6Gain1(0, 1); }, Kelvo::kS_OK,
                {{{7, 0xC0, 1, 1}, {}}}},
        WireRow{"A6Gain0OnChannel2ClearsBit0", [](auto& a) { return a.SetA6Gain1(1, 1); }, Kelvo::kS_OK,
                {{{7, 0xC2, 0, 1}, {}}}},
        WireRow{"DcbusPeriodInTensOfMicroseconds", [](auto& a) { return a.StartDcbusMeasure(100, 100); },
                Kelvo::kS_OK, {{{20, 10, 0, 100}, {}}}},
        WireRow{"DcbusAtLeastOne", [](auto& a) { return a.StartDcbusMeasure(0, 0); }, Kelvo::kS_OK,
                {{{20, 1, 0, 1}, {}}}},
        WireRow{"DcbusAtMost", [](auto& a) { return a.StartDcbusMeasure(5000, 9000); }, Kelvo::kS_OK,
                {{{20, 255, 0x10, 0x00}, {}}}},
        WireRow{"TransferOfNoBytes", [](auto& a) {
                  std::uint8_t b[1] = {};
                  return a.TransferBytes(0, b, b);
                }, Kelvo::kE_INVALIDARG, {}},
        WireRow{"TransferOf257Bytes", [](auto& a) {
                  std::uint8_t b[257] = {};
                  return a.TransferBytes(257, b, b);
                }, Kelvo::kE_INVALIDARG, {}},
        WireRow{"LoSequenceGainOutOfRange",
                [](auto& a) { return a.SetLoSequence(0, LoSequenceWithGain(5), 0, 0); }, Kelvo::kE_INVALIDARG,
                {}}),
    [](const ::testing::TestParamInfo<WireRow>& row) { return std::string(row.param.name); });

TEST_F(KelvoWire, ReplyFieldsReadMostSignificantFirst) {
  rig.recorder->Script({{0x00, 0x00, 0x01, 0x02, 0x03, 0x00}, {}});
  double frequency = 0;
  int overflow = 1;
  ASSERT_EQ(api.MeasureA12Fbus(0, frequency, overflow), Kelvo::kS_OK);
  EXPECT_EQ(frequency, 0x00010203 * 1000.0);
  EXPECT_EQ(overflow, 0);
}

TEST_F(KelvoWire, FailureStatusIsThrownInformationIsNot) {
  Kelvo::CKelvoChannel channel(kKelvoDeviceName);
  channel.Connect();
  rig.recorder->Script({{0x86}, {}});
  try {
    channel.WriteRegister(0x82, 1);
    ADD_FAILURE() << "status 0x86 not thrown";
  } catch (const Kelvo::KelvoError& error) {
    EXPECT_EQ(static_cast<std::uint32_t>(error.Code()), 0x80040486u);
  }
  rig.recorder->Script({{0x05}, {}});
  EXPECT_NO_THROW(channel.WriteRegister(0x82, 1));
  EXPECT_EQ(Kelvo::KelvoStatusToHresult(0x05), 0x00040405);
  channel.Disconnect();
}

TEST_F(KelvoWire, OversizedBulkInSendsNothing) {
  Kelvo::CKelvoDevice device(kKelvoDeviceName);
  ASSERT_EQ(device.Open(), 0);
  auto transfer = std::make_unique<Kelvo::CKelvoTransfer>(&device);
  transfer->Lock();
  const int status = transfer->Execute(4, 0x40001);
  transfer->Unlock();
  EXPECT_EQ(Kelvo::KelvoStatusToHresult(static_cast<std::uint8_t>(status)), Kelvo::kE_INVALIDARG);
  EXPECT_TRUE(rig.recorder->Packets().empty());
}

TEST_F(KelvoWire, FirmwareRevisionAndRegisters) {
  std::string revision;
  ASSERT_EQ(api.GetFirmwareRevision(revision), Kelvo::kS_OK);
  EXPECT_EQ(revision, "1.00");
  std::uint8_t state = 0;
  ASSERT_EQ(api.ReadProgramState(state), Kelvo::kS_OK);
  EXPECT_EQ(state, 1);
  ASSERT_EQ(api.SetSamplerIf(1, 1), Kelvo::kS_OK);
  std::uint8_t value = 0;
  ASSERT_EQ(api.ReadRegister(0xA2, value), Kelvo::kS_OK);
  EXPECT_EQ(value & 0xC0, 0x80);
}

TEST(KelvoDevice, AbsentDeviceDeniesAccess) {
  torva::test::KelvoRig rig(false);
  Kelvo::CKelvoApi api{std::make_unique<Kelvo::CKelvoChannel>(kKelvoDeviceName)};
  EXPECT_EQ(api.Connect(), Kelvo::kE_ACCESSDENIED);
  EXPECT_FALSE(api.IsOpen());
  std::uint8_t value = 0;
  EXPECT_EQ(api.ReadRegister(0x01, value), Kelvo::kE_ACCESSDENIED);
}

}  // namespace
