#!/usr/bin/env python3
"""Generates the DSP side of the measurement DSP commands from their word
table (dspif/meas_dsp_commands.tsv; its header describes the columns and the
word lists) with the wire engine (dsp_wire.py).

--part interfaces writes, in the output folder under hw/analog/dspif:
    MeasDspRecords.h         the records as structs (fields in word order)
    <Interface>_ops.inc      a pure virtual per operation of the group
--part host writes, under hw/analog/a21dsp/meas:
    <Interface>_overrides.inc the operations as overrides, for the handlers
    MeasDspDispatch_gen.cpp  per command: pop the parameters, call the
                             operation, push the results; the rows by number;
                             the extended commands; the table as data
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dsp_wire as wire  # noqa: E402

SOURCE = "meas_dsp_commands.tsv"


def gen_records(records):
    out = ["#pragma once", "// Generated from meas_dsp_commands.tsv: the records of the measurement DSP",
           "// commands, fields in word order.", "//", "// Thread: plain data.", "#include <array>",
           "#include <cstdint>", "", "namespace AnaHw::Meas {", ""]
    for rec in records.values():
        out.append("struct %s {" % rec.name)
        for it in rec.items:
            if it.is_array:
                out.append("  std::array<%s, %d> %s{};" % (wire.CTYPE[it.kind], it.cap, it.name))
            else:
                out.append("  %s %s{};" % (wire.CTYPE[it.kind], it.name))
        out.append("};")
        out.append("")
    out.append("}  // namespace AnaHw::Meas")
    return "\n".join(out) + "\n"


def gen_dispatch(table):
    out = ["// Generated from meas_dsp_commands.tsv: the dispatch rows of the measurement",
           "// and FP groups and the table as data.",
           '#include "hw/analog/a21dsp/meas/MeasDspGen.h"', "",
           "#include <memory>", "#include <vector>", "",
           '#include "hw/analog/dspif/IMeasDspCtrl.h"',
           '#include "hw/analog/dspif/IMeasFPDspCtrl.h"',
           '#include "hw/analog/a21dsp/meas/MeasDspWords.h"', "",
           "namespace AnaHw::Meas {", "namespace {", ""]
    for rec in table.records.values():
        out += wire.gen_record_io(rec)
        out.append("")
    tables = {}
    for g in table.groups:
        tables[g.interface] = wire.dispatch_slots(table, g, out, check_result_counts=True)
    out += wire.gen_ex([r for r in table.rows if r.group.base == 0x1400000], "IMeasDspCtrl")
    out += ["", "}  // namespace", ""]
    for iface, slots in tables.items():
        out.append("const %sRow k%sRows[%d] = {" % (iface, iface, len(slots)))
        out += ["    %s," % s for s in slots]
        out.append("};")
        out.append("")
    c_str = wire.c_str
    out.append("const CommandRow kCommandRows[%d] = {" % len(table.rows))
    for r in table.rows:
        out.append("    {0x%07x, %s, %s, %s, %s, %s}," % (r.id, c_str(r.handler), c_str(r.builder), c_str(r.entry),
                                                          c_str(r.params_text), c_str(r.results_text)))
    out.append("};")
    out.append("const RecordRow kRecordRows[%d] = {" % len(table.records))
    for rec in table.records.values():
        out.append("    {%s, %s}," % (c_str(rec.name), c_str(rec.text)))
    out.append("};")
    out.append("")
    out.append("std::span<const IMeasDspCtrlRow> MeasRows() { return kIMeasDspCtrlRows; }")
    out.append("std::span<const IMeasFPDspCtrlRow> FpRows() { return kIMeasFPDspCtrlRows; }")
    out.append("std::span<const CommandRow> CommandTable() { return kCommandRows; }")
    out.append("std::span<const RecordRow> RecordTable() { return kRecordRows; }")
    out.append("AnaHw::Status ExecExtended(IMeasDspCtrl& h, uint32_t id, uint32_t paramCount, const int32_t* params,")
    out.append("                           uint32_t resultCount, int32_t* results) {")
    out.append("  return ExecMeasDspExRow(h, id, paramCount, params, resultCount, results);")
    out.append("}")
    out.append("")
    out.append("}  // namespace AnaHw::Meas")
    return "\n".join(out) + "\n"


def main():
    loaded = wire.command_line("Writes the DSP side of the measurement DSP commands.", ["interfaces", "host"])
    if loaded is None:
        return 1
    a, table = loaded
    if a.part == "interfaces":
        folder = os.path.join(a.out, "hw", "analog", "dspif")
        wire.write(os.path.join(folder, "MeasDspRecords.h"), gen_records(table.records))
        for g in table.groups:
            wire.write(os.path.join(folder, g.interface + "_ops.inc"), wire.gen_ops(table.rows, g, SOURCE))
        return 0
    folder = os.path.join(a.out, "hw", "analog", "a21dsp", "meas")
    for g in table.groups:
        wire.write(os.path.join(folder, g.interface + "_overrides.inc"), wire.gen_ops(table.rows, g, SOURCE, True))
    wire.write(os.path.join(folder, "MeasDspDispatch_gen.cpp"), gen_dispatch(table))
    return 0


if __name__ == "__main__":
    sys.exit(main())
