#pragma once
// The host side of the measurement DSP's command set: CMeasDspCmd (the
// measurement group, ids 0x1400000..0x1400082) and CMeasFPDspCmd (the
// frequency-and-power group, 0x1420000..0x142000a). Each builder pushes
// its typed arguments as 32-bit words, runs the command through the DSP
// command transport and pops the result words into the caller's
// variables; the builders and the host execution's handlers follow one
// checked-in table (dspif/meas_dsp_commands.tsv), from which the
// build generates both.
//
// Conventions of the generated builders:
//  - the result is the command's answer (the DSP's, or ANA_E_FAIL when
//    the transport failed, when no transport was obtained yet, or when a
//    parameter array is shorter than its count);
//  - a null result pointer skips that value; result arrays are spans
//    whose size is the room: a count the DSP answers is cut to the room
//    and to the table's limit, and the count variable reports what was
//    read;
//  - the normal entry holds the transport's command lock from the first
//    push to the last pop; the two DC-output setters take no lock and no
//    buffer (they may run while another thread holds the lock).
// Until InitDsp (InitFp) obtains the transport every builder answers
// ANA_E_FAIL and sends nothing.
//
// Thread: the UI thread, the sweep monitor threads (the busy polls) and the
// status poll; the transport serialises whole commands.
#include <cstdint>
#include <span>

#include "hw/analog/common/DspCmdBuilder.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/meas/MeasDspRecords.h"

class CMeasDspCmd : public AnaHw::DspCmdBuilder {
 public:
  // transport: used instead of the program context's (CreateDspCmdIf) when
  // not null (tests); borrowed.
  explicit CMeasDspCmd(IDspCmdIf* transport = nullptr) : DspCmdBuilder(transport) {}

#include "hw/analog/meas/CMeasDspCmd_decl.inc"
};

class CMeasFPDspCmd : public AnaHw::DspCmdBuilder {
 public:
  explicit CMeasFPDspCmd(IDspCmdIf* transport = nullptr) : DspCmdBuilder(transport) {}

#include "hw/analog/meas/CMeasFPDspCmd_decl.inc"
};

namespace AnaHw::MeasBuild {

// One builder with a call of zero arguments and buffers of full room
// (generated; the agreement test runs every row).
struct BuilderSample {
  uint32_t id;
  const char* builder;
  const char* entry;
  AnaHw::Status (*call)(CMeasDspCmd& meas, CMeasFPDspCmd& fp);
};
std::span<const BuilderSample> BuilderSamples();

}  // namespace AnaHw::MeasBuild
