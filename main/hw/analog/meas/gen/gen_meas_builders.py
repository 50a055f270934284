#!/usr/bin/env python3
"""Generates the host's builders of the measurement DSP commands from the
checked-in command table (dspif/meas_dsp_commands.tsv): one virtual
operation per row of each group, in row order, that pushes the parameter
words, runs the command and pops the result words, plus the record structs
with their encoders and a table of every builder with a sample call (for
the agreement test).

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

import argparse
import os
import re
import sys

CLASSES = {0x1400000: "CMeasDspCmd", 0x1420000: "CMeasFPDspCmd"}
CTYPE = {"i": "int32_t", "b": "bool", "f": "float", "d": "double"}
ITEM = re.compile(r"^(?P<kind>[ibfd])(?:\[(?P<count>[^\]]+)\])?(?:@(?P<cap>\d+))?:(?P<name>\w+)$")
IDENT = re.compile(r"[A-Za-z_]\w*")


class Item:
    def __init__(self, text):
        text = text.strip()
        if text.startswith("{"):
            self.record = text.strip("{}")
            self.kind = self.count = self.cap = None
            self.name = self.record[0].lower() + self.record[1:]
            return
        m = ITEM.match(text)
        if not m:
            raise SystemExit("bad item %r" % text)
        self.record = None
        self.kind, self.count, self.name = m.group("kind"), m.group("count"), m.group("name")
        self.cap = int(m.group("cap")) if m.group("cap") else None

    @property
    def ctype(self):
        return CTYPE[self.kind]

    @property
    def fixed(self):
        return self.count is not None and self.count.isdigit() and self.cap is None


def items(text):
    return [] if text.strip() == "-" else [Item(t) for t in text.split(",")]


def expr(count, prefix, plain=()):
    """The count expression over the values: prefix + name, or the bare name
    for the names in plain (the builder's own parameters)."""
    return IDENT.sub(lambda m: m.group(0) if m.group(0) in plain else prefix + m.group(0), count)


def push_scalar(kind, value):
    return {"i": "dspTx.PushInt(%s)", "b": "dspTx.PushBool(%s)", "f": "AnaHw::PushFloat(dspTx, %s)",
            "d": "dspTx.PushDouble(%s)"}[kind] % value


def pop_scalar(kind, target):
    return {"i": "dspTx.PopInt(%s)", "b": "dspTx.PopBool(%s)", "f": "AnaHw::PopFloat(dspTx, %s)",
            "d": "dspTx.PopDouble(%s)"}[kind] % target


def push_items(its, prefix, out, indent="  "):
    """Lines that push the items (values named prefix + name); ok false on a failed push."""
    for it in its:
        v = prefix + it.name
        if it.record:
            out.append("%spushOk = pushOk && AnaHw::MeasBuild::Push%s(dspTx, %s);" % (indent, it.record, v))
        elif it.count is None:
            out.append("%spushOk = pushOk && %s;" % (indent, push_scalar(it.kind, v)))
        else:
            n = expr(it.count, prefix)
            out.append("%s{" % indent)
            out.append("%s  const int64_t dspCount = %s;" % (indent, n))
            out.append("%s  pushOk = pushOk && dspCount >= 0 && static_cast<size_t>(dspCount) <= %s.size();" % (indent, v))
            out.append("%s  for (int64_t k = 0; pushOk && k < dspCount; ++k) pushOk = %s;" % (indent, push_scalar(it.kind, v + "[k]")))
            out.append("%s}" % indent)


def pop_items(its, prefix, out, room=None, indent="  ", plain=()):
    """Lines that pop the items into prefix + name; arrays are cut to their cap
    and, for vectors, sized to what is read; room(name) gives a span's size."""
    for it in its:
        v = prefix + it.name
        if it.record:
            out.append("%sAnaHw::MeasBuild::Pop%s(dspTx, %s);" % (indent, it.record, v))
        elif it.count is None:
            out.append("%s%s;" % (indent, pop_scalar(it.kind, v)))
        else:
            n = expr(it.count, prefix, plain)
            out.append("%s{" % indent)
            out.append("%s  int64_t dspCount = std::max<int64_t>(0, %s);" % (indent, n))
            if it.cap is not None:
                out.append("%s  dspCount = std::min<int64_t>(dspCount, %d);" % (indent, it.cap))
            if room is not None:
                out.append("%s  dspCount = std::min<int64_t>(dspCount, static_cast<int64_t>(%s.size()));" % (indent, v))
            elif not it.fixed:
                out.append("%s  %s.resize(static_cast<size_t>(dspCount));" % (indent, v))
            else:
                out.append("%s  dspCount = std::min<int64_t>(dspCount, %s);" % (indent, it.count))
            out.append("%s  for (int64_t k = 0; k < dspCount; ++k) %s;" % (indent, pop_scalar(it.kind, v + "[k]")))
            if room is not None and it.count in room:
                out.append("%s  %s%s = static_cast<int32_t>(dspCount);" % (indent, prefix, it.count))
            out.append("%s}" % indent)


def field_decl(it):
    if it.fixed:
        return "std::array<%s, %s> %s{};" % (it.ctype, it.count, it.name)
    if it.count is not None:
        return "std::vector<%s> %s;" % (it.ctype, it.name)
    return "%s %s{};" % (it.ctype, it.name)


class Row:
    def __init__(self, base, cols, line):
        if len(cols) != 6:
            raise SystemExit("line %d: %d columns" % (line, len(cols)))
        self.base = base
        self.id = int(cols[0], 16)
        self.handler, self.builder, self.entry = cols[1], cols[2], cols[3]
        self.params, self.results = items(cols[4]), items(cols[5])
        for r in self.results:
            if any(p.name == r.name for p in self.params):
                r.name += "Out"

    def signature(self):
        args = []
        for p in self.params:
            if p.record:
                args.append("const AnaHw::MeasBuild::%s& %s" % (p.record, p.name))
            elif p.count is not None:
                args.append("std::span<const %s> %s" % (p.ctype, p.name))
            else:
                args.append("%s %s" % (p.ctype, p.name))
        for r in self.results:
            if r.record:
                args.append("AnaHw::MeasBuild::%s* %s" % (r.record, r.name))
            elif r.count is not None:
                args.append("std::span<%s> %s" % (r.ctype, r.name))
            else:
                args.append("%s* %s" % (r.ctype, r.name))
        return ", ".join(args)


def parse(path):
    records, rows, base = {}, [], None
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith("#!"):
                words = line[2:].split()
                if words[0] == "record":
                    records[words[1]] = items(words[2])
                elif words[0] == "group":
                    base = int(words[1], 16)
                continue
            if not line.strip() or line.startswith("#"):
                continue
            row = Row(base, line.split("\t"), n)
            if row.entry != "none":
                rows.append(row)
    return records, rows


def gen_records(records):
    out = ["#pragma once", "// Generated from meas_dsp_commands.tsv: the records that the measurement",
           "// DSP commands carry, in word order. Thread: any (plain data).",
           "#include <array>", "#include <cstdint>", "#include <vector>", "", "class IDspCmdIf;", "",
           "namespace AnaHw::MeasBuild {", ""]
    for name, its in records.items():
        out.append("struct %s {" % name)
        for it in its:
            out.append("  " + field_decl(it))
        out.append("};")
        out.append("bool Push%s(IDspCmdIf& dspTx, const %s& r);" % (name, name))
        out.append("void Pop%s(IDspCmdIf& dspTx, %s& r);" % (name, name))
        out.append("")
    out.append("}  // namespace AnaHw::MeasBuild")
    return "\n".join(out) + "\n"


def gen_decls(rows, cls):
    out = ["// Generated from meas_dsp_commands.tsv: the builders of %s in row order." % cls]
    for r in rows:
        if CLASSES[r.base] == cls:
            out.append("virtual int32_t %s(%s);" % (r.builder, r.signature()))
    return "\n".join(out) + "\n"


def body_normal(r, out):
    wait = "false" if r.entry == "normal-nowait" else "true"
    out.append("  IDspCmdIf* dspCmd = cmd_;")
    out.append("  if (!dspCmd) return ANA_E_FAIL;")
    out.append("  CommandLock dspLock(*dspCmd);")
    out.append("  IDspCmdIf& dspTx = *dspCmd;")
    out.append("  bool pushOk = true;")
    push_items(r.params, "", out)
    out.append("  if (!pushOk) return ANA_E_FAIL;")
    out.append("  const int32_t dspResult = dspTx.Execute(0x%07x, %s, 0, 0);" % (r.id, wait))
    room = {p.name for p in r.results if p.count is None and not p.record}
    locals_ = [p for p in r.results if not p.record and p.count is None]
    for p in locals_:
        out.append("  %s v_%s{};" % (p.ctype, p.name))
        out.append("  if (%s) v_%s = *%s;" % (p.name, p.name, p.name))
    for p in r.results:
        if p.record:
            out.append("  AnaHw::MeasBuild::%s v_%s;" % (p.record, p.name))
        elif p.count is not None:
            out.append("  std::span<%s> v_%s = %s;" % (p.ctype, p.name, p.name))
    pop_items(r.results, "v_", out, room=room, plain={p.name for p in r.params})
    for p in r.results:
        if p.record or p.count is None:
            out.append("  if (%s) *%s = v_%s;" % (p.name, p.name, p.name))
    out.append("  return dspResult;")


def body_extended(r, out):
    out.append("  IDspCmdIf* dspCmd = cmd_;")
    out.append("  if (!dspCmd) return ANA_E_FAIL;")
    words = []
    for p in r.params:
        if p.kind == "f":
            words.append("std::bit_cast<int32_t>(%s)" % p.name)
        elif p.kind == "b":
            words.append("%s ? 1 : 0" % p.name)
        else:
            words.append("static_cast<int32_t>(%s)" % p.name)
    if words:
        out.append("  const int32_t exParams[%d] = {%s};" % (len(words), ", ".join(words)))
    if r.results:
        out.append("  int32_t exResults[%d] = {};" % len(r.results))
    call = "dspCmd->ExecuteEx(0x%07x, %d, %s, %d, %s, %s)" % (
        r.id, len(words), "exParams" if words else "nullptr", len(r.results), "exResults" if r.results else "nullptr",
        "false" if r.entry == "extended-nowait" else "true")
    if r.entry == "extended-nolock":
        out.append("  const int32_t dspResult = %s;" % call)
    else:
        out.append("  int32_t dspResult = 0;")
        out.append("  {")
        out.append("    CommandLock dspLock(*dspCmd);")
        out.append("    dspResult = %s;" % call)
        out.append("  }")
    for k, p in enumerate(r.results):
        conv = "exResults[%d] != 0" % k if p.kind == "b" else (
            "std::bit_cast<float>(exResults[%d])" % k if p.kind == "f" else "exResults[%d]" % k)
        out.append("  if (%s) *%s = %s;" % (p.name, p.name, conv))
    out.append("  return dspResult;")


def gen_builders(records, rows):
    out = ["// Generated from meas_dsp_commands.tsv: the measurement DSP command builders.",
           "#include <algorithm>", "#include <bit>", "#include <cstdint>", "#include <span>", "",
           '#include "hw/analog/common/ana_status.h"', '#include "hw/analog/common/DspCmdCall.h"',
           '#include "hw/analog/common/DspCmdIf.h"', '#include "hw/analog/meas/CMeasDspCmd.h"', "",
           "namespace {", "// The transport's command lock for one command, released on every way out.",
           "struct CommandLock {", "  explicit CommandLock(IDspCmdIf& c) : cmd(c) { cmd.Lock(); }",
           "  ~CommandLock() { cmd.Unlock(); }", "  CommandLock(const CommandLock&) = delete;",
           "  CommandLock& operator=(const CommandLock&) = delete;", "  IDspCmdIf& cmd;", "};",
           "}  // namespace", "", "namespace AnaHw::MeasBuild {", ""]
    for name, its in records.items():
        out.append("bool Push%s(IDspCmdIf& dspTx, const %s& r) {" % (name, name))
        out.append("  bool pushOk = true;")
        push_items(its, "r.", out)
        out.append("  return pushOk;")
        out.append("}")
        out.append("void Pop%s(IDspCmdIf& dspTx, %s& r) {" % (name, name))
        pop_items(its, "r.", out)
        out.append("}")
        out.append("")
    out.append("}  // namespace AnaHw::MeasBuild")
    out.append("")
    for r in rows:
        cls = CLASSES[r.base]
        out.append("int32_t %s::%s(%s) {" % (cls, r.builder, r.signature()))
        if r.id == r.base and r.entry == "normal":
            out.append("  ObtainTransport();")
        if r.entry.startswith("extended"):
            body_extended(r, out)
        else:
            body_normal(r, out)
        out.append("}")
        out.append("")
    return "\n".join(out) + "\n"


def sample_args(r, out):
    """Local buffers and the argument list of a sample call."""
    args = []
    for p in r.params:
        if p.record:
            out.append("    AnaHw::MeasBuild::%s p_%s{};" % (p.record, p.name))
            args.append("p_" + p.name)
        elif p.count is not None:
            out.append("    std::vector<%s> p_%s(4096);" % (p.ctype, p.name))
            args.append("p_" + p.name)
        else:
            args.append("%s{}" % p.ctype)
    for p in r.results:
        if p.record:
            out.append("    AnaHw::MeasBuild::%s r_%s{};" % (p.record, p.name))
            args.append("&r_" + p.name)
        elif p.count is not None:
            out.append("    std::vector<%s> r_%s(%d);" % (p.ctype, p.name, p.cap or 4096))
            args.append("r_" + p.name)
        else:
            out.append("    %s r_%s{};" % (p.ctype, p.name))
            args.append("&r_" + p.name)
    return args


def gen_samples(rows):
    out = ["// Generated from meas_dsp_commands.tsv: every builder with a call of zero",
           "// arguments and buffers of full room, for the agreement test.",
           "#include <vector>", "", '#include "hw/analog/meas/CMeasDspCmd.h"', "",
           "namespace AnaHw::MeasBuild {", "", "std::span<const BuilderSample> BuilderSamples() {",
           "  static const BuilderSample kSamples[] = {"]
    for r in rows:
        cls = CLASSES[r.base]
        obj = "meas" if cls == "CMeasDspCmd" else "fp"
        out.append('      {0x%07x, "%s", "%s", [](CMeasDspCmd& meas, CMeasFPDspCmd& fp) {' % (r.id, r.builder, r.entry))
        out.append("    (void)meas;")
        out.append("    (void)fp;")
        args = sample_args(r, out)
        out.append("    return %s.%s(%s);" % (obj, r.builder, ", ".join(args)))
        out.append("  }},")
    out.append("  };")
    out.append("  return kSamples;")
    out.append("}")
    out.append("")
    out.append("}  // namespace AnaHw::MeasBuild")
    return "\n".join(out) + "\n"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    old = None
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            old = f.read()
    if old != text:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--table", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    records, rows = parse(a.table)
    write(os.path.join(a.out, "MeasDspRecords.h"), gen_records(records))
    for cls in CLASSES.values():
        write(os.path.join(a.out, cls + "_decl.inc"), gen_decls(rows, cls))
    write(os.path.join(a.out, "MeasDspBuilders_gen.cpp"), gen_builders(records, rows))
    write(os.path.join(a.out, "MeasDspSamples_gen.cpp"), gen_samples(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
