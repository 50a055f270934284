#pragma once
// The measurement and FP groups' dispatch rows and word table, generated
// from meas_dsp_commands.tsv: a row per command number (null where the id
// has no operation), the extended entry of the measurement group, and the
// table's rows and records as text for tests and builders.
//
// Thread: rows run on the thread that runs the command; the tables are
// constant.
#include <cstdint>
#include <span>

#include "hw/analog/common/ana_status.h"

class CDspParamBuf;
class IMeasDspCtrl;
class IMeasFPDspCtrl;

namespace AnaHw::Meas {

using IMeasDspCtrlRow = AnaHw::Status (*)(IMeasDspCtrl&, CDspParamBuf&);
using IMeasFPDspCtrlRow = AnaHw::Status (*)(IMeasFPDspCtrl&, CDspParamBuf&);

struct CommandRow {
  uint32_t id;
  const char* handler;
  const char* builder;
  const char* entry;
  const char* params;
  const char* results;
};
struct RecordRow {
  const char* name;
  const char* items;
};

std::span<const IMeasDspCtrlRow> MeasRows();  // by id - 0x1400000
std::span<const IMeasFPDspCtrlRow> FpRows();  // by id - 0x1420000
std::span<const CommandRow> CommandTable();
std::span<const RecordRow> RecordTable();
// The four extended commands 0x1400000..0x1400003; E_FAIL for other ids.
AnaHw::Status ExecExtended(IMeasDspCtrl& h, uint32_t id, uint32_t paramCount, const int32_t* params, uint32_t resultCount,
                     int32_t* results);

}  // namespace AnaHw::Meas
