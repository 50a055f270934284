#!/usr/bin/env python3
"""Generates the host's builders of the measurement DSP commands from the
checked-in command table (dspif/meas_dsp_commands.tsv) with the wire engine
(gen/dsp_wire.py): one virtual operation per row of each group, in row
order, that pushes the parameter words, runs the command and pops the result
words, plus the record structs with their encoders and a table of every
builder with a sample call (for the agreement test).

Per group directive "#! group BASE INTERFACE" the rows go to one builder
class: 0x1400000 -> CMeasDspCmd, 0x1420000 -> CMeasFPDspCmd. The normal
entry's row of the group's base id also obtains the transport.

Outputs in --out:
    MeasDspRecords.h          records (AnaHw::MeasBuild) and encoders
    CMeasDspCmd_decl.inc      the builders of CMeasDspCmd
    CMeasFPDspCmd_decl.inc    the builders of CMeasFPDspCmd
    MeasDspBuilders_gen.cpp   the builders' bodies and the encoders
    MeasDspSamples_gen.cpp    AnaHw::MeasBuild::BuilderSamples()
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "gen"))
import dsp_wire as wire  # noqa: E402

CLASSES = {0x1400000: "CMeasDspCmd", 0x1420000: "CMeasFPDspCmd"}
SOURCE = "meas_dsp_commands.tsv"


def field_decl(it):
    if it.fixed:
        return "std::array<%s, %s> %s{};" % (wire.CTYPE[it.kind], it.count, it.name)
    if it.count is not None:
        return "std::vector<%s> %s;" % (wire.CTYPE[it.kind], it.name)
    return "%s %s{};" % (wire.CTYPE[it.kind], it.name)


def gen_records(records):
    out = ["#pragma once", "// Generated from meas_dsp_commands.tsv: the records that the measurement",
           "// DSP commands carry, in word order. Thread: any (plain data).",
           "#include <array>", "#include <cstdint>", "#include <vector>", "", "class IDspCmdIf;", "",
           "namespace AnaHw::MeasBuild {", ""]
    for name, rec in records.items():
        out.append("struct %s {" % name)
        for it in rec.items:
            out.append("  " + field_decl(it))
        out.append("};")
        out.append("bool Push%s(IDspCmdIf& dspTx, const %s& r);" % (name, name))
        out.append("void Pop%s(IDspCmdIf& dspTx, %s& r);" % (name, name))
        out.append("")
    out.append("}  // namespace AnaHw::MeasBuild")
    return "\n".join(out) + "\n"


def gen_builders(b):
    out = ["// Generated from meas_dsp_commands.tsv: the measurement DSP command builders.",
           "#include <algorithm>", "#include <bit>", "#include <cmath>", "#include <cstdint>", "#include <span>",
           "",
           '#include "hw/analog/common/ana_status.h"', '#include "hw/analog/common/DspCmdCall.h"',
           '#include "hw/analog/common/DspCmdIf.h"', '#include "hw/analog/meas/CMeasDspCmd.h"', "",
           "namespace {", "// The transport's command lock for one command, released on every way out.",
           "struct CommandLock {", "  explicit CommandLock(IDspCmdIf& c) : cmd(c) { cmd.Lock(); }",
           "  ~CommandLock() { cmd.Unlock(); }", "  CommandLock(const CommandLock&) = delete;",
           "  CommandLock& operator=(const CommandLock&) = delete;", "  IDspCmdIf& cmd;", "};",
           "}  // namespace", "", "namespace AnaHw::MeasBuild {", ""]
    b.record_encoders(out)
    out.append("}  // namespace AnaHw::MeasBuild")
    out.append("")
    b.bodies(out)
    return "\n".join(out) + "\n"


def sample_args(b, r, out):
    """Local buffers and the argument list of a sample call."""
    args = []
    for p in b.params(r):
        if p.record:
            out.append("    AnaHw::MeasBuild::%s p_%s{};" % (p.record.name, p.bname))
            args.append("p_" + p.bname)
        elif p.count is not None:
            out.append("    std::vector<%s> p_%s(4096);" % (wire.CTYPE[p.kind], p.bname))
            args.append("p_" + p.bname)
        else:
            args.append("%s{}" % wire.CTYPE[p.kind])
    for p in r.results:
        if p.record:
            out.append("    AnaHw::MeasBuild::%s r_%s{};" % (p.record.name, p.bname))
            args.append("&r_" + p.bname)
        elif p.count is not None:
            out.append("    std::vector<%s> r_%s(%d);" % (wire.CTYPE[p.kind], p.bname, p.explicit_cap or 4096))
            args.append("r_" + p.bname)
        else:
            out.append("    %s r_%s{};" % (wire.CTYPE[p.kind], p.bname))
            args.append("&r_" + p.bname)
    return args


def gen_samples(b):
    out = ["// Generated from meas_dsp_commands.tsv: every builder with a call of zero",
           "// arguments and buffers of full room, for the agreement test.",
           "#include <vector>", "", '#include "hw/analog/meas/CMeasDspCmd.h"', "",
           "namespace AnaHw::MeasBuild {", "", "std::span<const BuilderSample> BuilderSamples() {",
           "  static const BuilderSample kSamples[] = {"]
    for r in b.rows():
        obj = "meas" if b.cls(r) == "CMeasDspCmd" else "fp"
        out.append('      {0x%07x, "%s", "%s", [](CMeasDspCmd& meas, CMeasFPDspCmd& fp) {' % (r.id, r.builder, r.entry))
        out.append("    (void)meas;")
        out.append("    (void)fp;")
        args = sample_args(b, r, out)
        out.append("    return %s.%s(%s);" % (obj, r.builder, ", ".join(args)))
        out.append("  }},")
    out.append("  };")
    out.append("  return kSamples;")
    out.append("}")
    out.append("")
    out.append("}  // namespace AnaHw::MeasBuild")
    return "\n".join(out) + "\n"


def main():
    loaded = wire.command_line("Writes the host builders of the measurement DSP commands.")
    if loaded is None:
        return 1
    a, table = loaded
    b = wire.Builders(table, CLASSES, "AnaHw::MeasBuild")
    wire.write(os.path.join(a.out, "MeasDspRecords.h"), gen_records(table.records))
    for cls in CLASSES.values():
        wire.write(os.path.join(a.out, cls + "_decl.inc"), b.decls(cls, SOURCE))
    wire.write(os.path.join(a.out, "MeasDspBuilders_gen.cpp"), gen_builders(b))
    wire.write(os.path.join(a.out, "MeasDspSamples_gen.cpp"), gen_samples(b))
    return 0


if __name__ == "__main__":
    sys.exit(main())
