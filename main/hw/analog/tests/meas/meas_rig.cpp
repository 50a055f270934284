#include "meas_rig.h"

#include <gtest/gtest.h>

#include <bit>

#include "hw/analog/a1/CA1DspCmd.h"
#include "hw/analog/a21dsp/AnlgEventQueue.h"
#include "hw/analog/a21dsp/CA1DspCtrl.h"
#include "hw/analog/a21dsp/CA2DspCtrl.h"
#include "hw/analog/a21dsp/CA6DspCtrl.h"
#include "hw/analog/a21dsp/CDspParamBuf.h"
#include "hw/analog/a21dsp/DspHostParts.h"
#include "hw/analog/a21dsp/a4/CA4DspCtrl.h"
#include "hw/analog/a21dsp/meas/CMeasDspCtrl.h"
#include "hw/analog/a21dsp/meas/CMeasFPDspCtrl.h"
#include "hw/analog/a3/CA3DspCmd.h"
#include "hw/analog/common/DspCmdIf.h"
#include "hw/analog/dspif/CA1PowCorrData.h"

namespace torva::test {

Words& Words::I(int32_t v) {
  words_.push_back(v);
  return *this;
}

Words& Words::F(float v) { return I(std::bit_cast<int32_t>(v)); }

Words& Words::D(double v) {
  const auto bits = std::bit_cast<uint64_t>(v);
  I(static_cast<int32_t>(bits & 0xffffffffu));
  return I(static_cast<int32_t>(bits >> 32));
}

float Answer::Float(size_t word) const { return std::bit_cast<float>(words.at(word)); }

double Answer::Double(size_t word) const {
  const uint64_t bits = static_cast<uint32_t>(words.at(word)) | (uint64_t{static_cast<uint32_t>(words.at(word + 1))} << 32);
  return std::bit_cast<double>(bits);
}

MeasRig::MeasRig()
    : a1_(&Board().InstallModel<AnapciSim::A1Model>(4)),
      a4_{&Board().InstallModel<AnapciSim::A4Model>(kA4Slots[0]), &Board().InstallModel<AnapciSim::A4Model>(kA4Slots[1])} {
  Board().InstallModel<AnapciSim::A2Model>(6);
  Board().InstallModel<AnapciSim::A6Model>(5);
  EXPECT_EQ(CreateDspCmdIf(&transport_), S_OK);
  CA3DspCmd a3;
  EXPECT_EQ(a3.Open(A3Bench::kSlot), ANA_S_OK);
  EXPECT_EQ(a3.Initialize1(), ANA_S_OK);
  int count = 0;
  int32_t status[3] = {};
  EXPECT_EQ(a3.Initialize2(&count, status), ANA_S_OK);
  // The A1 reads 20 log10(reading) dB as that minus 78 dBm, flat over
  // frequency and temperature.
  CA1DspCmd a1;
  EXPECT_EQ(a1.Open(4), ANA_S_OK);
  EXPECT_EQ(a1.Preset(), ANA_S_OK);
  CA1PowCorrData flat;
  flat.m_K = 10;
  flat.m_vPiref = {-78, -58, -38, -18, 2};
  flat.m_vPoref = {0, 20, 40, 60, 80};
  flat.m_vTempPwr = {-20, 0, 20};
  flat.m_vTempTemp = {0, 50};
  flat.m_vTC = {{0, 0, 0}, {0, 0, 0}};
  flat.m_vF = {{1e6, 1e9}};
  flat.m_vP = {{0, 0}};
  flat.m_mAtt = {{5, 0}};
  EXPECT_EQ(a1.SetPowerCorrection(flat), ANA_S_OK);
  AnaHw::DspHostParts& parts = bench_.Sim().Parts();
  EXPECT_EQ(parts.A2().Initialize(6), S_OK);
  EXPECT_EQ(parts.A6().Open(false, 5), S_OK);
  EXPECT_EQ(parts.A4(0).Initialize(kA4Slots[0]), S_OK);
  EXPECT_EQ(parts.A4(1).Initialize(kA4Slots[1]), S_OK);
  EXPECT_EQ(Exec(0x1400000).hr, ANA_S_OK);
  EXPECT_EQ(Exec(0x1420000).hr, ANA_S_OK);
  Events();
}

MeasRig::~MeasRig() { Fp().Join(); }

CMeasDspCtrl& MeasRig::Meas() { return bench_.Sim().Parts().Meas(); }

CMeasFPDspCtrl& MeasRig::Fp() { return bench_.Sim().Parts().Fp(); }

CDspParamBuf& MeasRig::Buffer() { return bench_.Sim().Parts().Buffer(); }

Answer MeasRig::Exec(uint32_t id, const Words& params) {
  Answer answer;
  transport_->Lock();
  for (int32_t w : params.Get()) transport_->PushInt(w);
  answer.hr = transport_->Execute(id, true, 0, 0);
  answer.read = Buffer().ReadCursor();
  answer.words.resize(Buffer().WriteCursor());
  for (int32_t& w : answer.words) transport_->PopInt(w);
  transport_->Unlock();
  return answer;
}

std::vector<uint32_t> MeasRig::Events() {
  AnlgEventQueue* queue = &bench_.Sim().Parts().EventQueue();
  std::vector<uint32_t> words(sink_.words.begin(), sink_.words.end());
  sink_.words.clear();
  uint32_t word = 0;
  while (queue->Pop(word)) words.push_back(word);
  return words;
}

}  // namespace torva::test
