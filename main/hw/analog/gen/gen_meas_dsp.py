#!/usr/bin/env python3
"""Generates the DSP side of the measurement DSP commands from their word
table (dspif/meas_dsp_commands.tsv; its header describes the columns and the
word lists).

--part interfaces writes, in the output folder under hw/analog/dspif:
    MeasDspRecords.h         the records as structs (fields in word order)
    <Interface>_ops.inc      a pure virtual per operation of the group
--part host writes, under hw/analog/a21dsp/meas:
    <Interface>_overrides.inc the operations as overrides, for the handlers
    MeasDspDispatch_gen.cpp  per command: pop the parameters, call the
                             operation, push the results; the rows by number;
                             the extended commands; the table as data
"""

import argparse
import os
import re
import sys

CTYPE = {"i": "int32_t", "b": "bool", "f": "float", "d": "double"}
ITEM_RE = re.compile(r"^([ibfd])(?:\[([A-Za-z0-9_+*]+)\](?:@(\d+))?)?(?::([A-Za-z_][A-Za-z0-9_]*))?$")
RECORD_RE = re.compile(r"^\{([A-Za-z_][A-Za-z0-9_]*)\}$")


class TableError(Exception):
    pass


class Item:
    """One word-list item: a scalar, an array or a record."""

    def __init__(self, text, index, records, prefix):
        self.record = None
        m = RECORD_RE.match(text)
        if m:
            if m.group(1) not in records:
                raise TableError("unknown record %s" % m.group(1))
            self.record = records[m.group(1)]
            self.kind, self.count, self.cap = None, None, None
            self.name = "%sRecord" % prefix
            return
        m = ITEM_RE.match(text)
        if not m:
            raise TableError("bad item %r" % text)
        self.kind, self.count, cap, name = m.groups()
        self.cap = int(cap) if cap else None
        self.name = name or "%s%d" % (prefix, index)
        if self.count and self.count.isdigit() and self.cap is None:
            self.cap = int(self.count)

    @property
    def is_array(self):
        return self.count is not None

    def count_expr(self, prefix=""):
        """The count as C++ over the named values (prefix for record fields)."""
        return re.sub(r"[A-Za-z_][A-Za-z0-9_]*", lambda m: "int64_t{%s%s}" % (prefix, m.group(0)), self.count)


def parse_items(text, records, prefix):
    text = text.strip()
    if text in ("", "-"):
        return []
    items = [Item(t.strip(), i, records, prefix) for i, t in enumerate(text.split(","))]
    names = [it.name for it in items]
    if len(set(names)) != len(names):
        raise TableError("duplicate names in %r" % text)
    return items


class Record:
    def __init__(self, name, text, records):
        self.name = name
        self.text = text
        self.items = parse_items(text, records, "field")
        if any(it.record for it in self.items):
            raise TableError("records do not nest: %s" % name)


class Row:
    def __init__(self, cols, records, group):
        if len(cols) != 6:
            raise TableError("row needs 6 columns: %r" % cols)
        self.id = int(cols[0], 16)
        self.handler, self.builder, self.entry = cols[1], cols[2], cols[3]
        self.params_text, self.results_text = cols[4], cols[5]
        self.params = parse_items(cols[4], records, "in")
        self.results = parse_items(cols[5], records, "out")
        self.group = group
        names = [it.name for it in self.params + self.results]
        if len(set(names)) != len(names):
            raise TableError("a name is both parameter and result in 0x%x" % self.id)
        if self.entry not in ("normal", "normal-nowait", "extended", "extended-nolock", "extended-nowait", "none"):
            raise TableError("unknown entry %s" % self.entry)

    @property
    def extended(self):
        return self.entry.startswith("extended")


def read_table(path):
    records, groups, rows = {}, [], []
    group = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("#!"):
                words = line[2:].split()
                if words[0] == "record":
                    records[words[1]] = Record(words[1], words[2], records)
                elif words[0] == "group":
                    group = (int(words[1], 16), words[2])
                    groups.append(group)
                else:
                    raise TableError("unknown directive %r" % line)
                continue
            if not line.strip() or line.startswith("#"):
                continue
            if group is None:
                raise TableError("row before any group")
            rows.append(Row(line.split("\t"), records, group))
    return records, groups, rows


def signature(row):
    args = []
    for it in row.params:
        if it.record:
            args.append("const AnaHw::Meas::%s& %s" % (it.record.name, it.name))
        elif it.is_array:
            args.append("const %s* %s" % (CTYPE[it.kind], it.name))
        else:
            args.append("%s %s" % (CTYPE[it.kind], it.name))
    for it in row.results:
        if it.record:
            args.append("AnaHw::Meas::%s* %s" % (it.record.name, it.name))
        else:
            args.append("%s* %s" % (CTYPE[it.kind], it.name))
    return ", ".join(args)


def gen_records(records):
    out = ["#pragma once", "// Generated from meas_dsp_commands.tsv: the records of the measurement DSP",
           "// commands, fields in word order.", "//", "// Thread: plain data.", "#include <array>",
           "#include <cstdint>", "", "namespace AnaHw::Meas {", ""]
    for rec in records.values():
        out.append("struct %s {" % rec.name)
        for it in rec.items:
            if it.is_array:
                out.append("  std::array<%s, %d> %s{};" % (CTYPE[it.kind], it.cap, it.name))
            else:
                out.append("  %s %s{};" % (CTYPE[it.kind], it.name))
        out.append("};")
        out.append("")
    out.append("}  // namespace AnaHw::Meas")
    return "\n".join(out) + "\n"


def gen_ops(rows, group, override=False):
    out = ["// Generated from meas_dsp_commands.tsv: the operations of %s in table order." % group[1]]
    form = "int32_t %s(%s) override;  // 0x%07x%s" if override else "virtual int32_t %s(%s) = 0;  // 0x%07x%s"
    seen = set()
    for row in rows:
        if row.group != group or row.handler == "-" or row.handler in seen:
            continue
        seen.add(row.handler)
        out.append(form % (row.handler, signature(row), row.id,
                                                                 " extended" if row.extended else ""))
    return "\n".join(out) + "\n"


def pop_item(it, target, fail):
    """C++ lines that read one item from buffer b into target (a name)."""
    if not it.is_array:
        return ["%s = W::%s(buf);" % (target, {"i": "Int", "b": "Bool", "f": "Float", "d": "Double"}[it.kind])]
    return ["if (!PopArray(buf, %s, %s, %s)) %s" % (it.count_expr(target.rsplit(".", 1)[0] + "." if "." in target else ""),
                                                  target, it.cap if it.cap else "CDspParamBuf::kWords", fail)]


def gen_record_io(rec):
    out = ["[[maybe_unused]] bool Pop(CDspParamBuf& buf, Meas::%s& r) {" % rec.name]
    for it in rec.items:
        if it.is_array:
            out.append("  if (!PopArray(buf, %s, r.%s.data(), r.%s.size())) return false;"
                       % (it.count_expr("r."), it.name, it.name))
        else:
            out.extend("  " + line for line in pop_item(it, "r." + it.name, "return false;"))
    out.append("  return true;")
    out.append("}")
    out.append("[[maybe_unused]] void Push(CDspParamBuf& buf, const Meas::%s& r) {" % rec.name)
    for it in rec.items:
        if it.is_array:
            out.append("  PushArray(buf, %s, r.%s.data(), r.%s.size());" % (it.count_expr("r."), it.name, it.name))
        else:
            out.append("  W::Put(buf, r.%s);" % it.name)
    out.append("}")
    return out


def gen_row(row, iface):
    fn = "Row%07x" % row.id
    out = ["int32_t %s(%s& h, CDspParamBuf& buf) {" % (fn, iface)]
    if not row.params and not row.results:
        out[0] = "int32_t %s(%s& h, CDspParamBuf&) {" % (fn, iface)
    call_args = []
    for it in row.params:
        if it.record:
            out.append("  auto %s = std::make_unique<Meas::%s>();" % (it.name, it.record.name))
            out.append("  if (!Pop(buf, *%s)) return ANA_E_FAIL;" % it.name)
            call_args.append("*" + it.name)
        elif it.is_array:
            cap = it.cap if it.cap else "CDspParamBuf::kWords"
            if it.kind == "f":
                out.append("  std::vector<float> %s;" % it.name)
                out.append("  if (!PopFloats(buf, %s, %s, %s)) return ANA_E_FAIL;" % (it.count_expr(), cap, it.name))
                call_args.append(it.name + ".data()")
            else:
                out.append("  %s* %s = nullptr;" % (CTYPE[it.kind], it.name))
                out.append("  if (!PopInPlace(buf, %s, %s, &%s)) return ANA_E_FAIL;" % (it.count_expr(), cap, it.name))
                call_args.append(it.name)
        else:
            out.append("  const " + CTYPE[it.kind] + " " + pop_item(it, it.name, "")[0])
            call_args.append(it.name)
    for it in row.results:
        if it.record:
            out.append("  auto %s = std::make_unique<Meas::%s>();" % (it.name, it.record.name))
            call_args.append(it.name + ".get()")
        elif it.is_array:
            out.append("  std::vector<%s> %s(%d);" % (CTYPE[it.kind], it.name, it.cap))
            call_args.append(it.name + ".data()")
        else:
            out.append("  %s %s{};" % (CTYPE[it.kind], it.name))
            call_args.append("&" + it.name)
    out.append("  const int32_t hr = h.%s(%s);" % (row.handler, ", ".join(call_args)))
    for it in row.results:
        if it.record:
            out.append("  Push(buf, *%s);" % it.name)
        elif it.is_array:
            out.append("  PushArray(buf, %s, %s.data(), %s.size());" % (it.count_expr(), it.name, it.name))
        else:
            out.append("  W::Put(buf, %s);" % it.name)
    out.append("  return hr;")
    out.append("}")
    return fn, out


def gen_ex(rows, iface):
    out = ["int32_t ExecMeasDspExRow(%s& h, uint32_t id, uint32_t paramCount, const int32_t* params," % iface,
           "                         uint32_t resultCount, int32_t* results) {",
           "  ExWords in{params, paramCount};", "  switch (id) {"]
    for row in rows:
        if not row.extended:
            continue
        out.append("    case 0x%07x: {" % row.id)
        args = []
        for it in row.params:
            out.append("      const %s %s = in.%s();" % (CTYPE[it.kind], it.name,
                                                       {"i": "Int", "b": "Bool", "f": "Float", "d": "Double"}[it.kind]))
            args.append(it.name)
        for it in row.results:
            out.append("      %s %s{};" % (CTYPE[it.kind], it.name))
            args.append("&" + it.name)
        out.append("      const int32_t hr = h.%s(%s);" % (row.handler, ", ".join(args)))
        for n, it in enumerate(row.results):
            out.append("      if (resultCount > %d) results[%d] = ExWord(%s);" % (n, n, it.name))
        out.append("      return hr;")
        out.append("    }")
    out += ["    default:", "      return ANA_E_FAIL;", "  }", "}"]
    return out


def c_str(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def gen_dispatch(records, groups, rows):
    out = ["// Generated from meas_dsp_commands.tsv: the dispatch rows of the measurement",
           "// and FP groups and the table as data.",
           '#include "hw/analog/a21dsp/meas/MeasDspGen.h"', "",
           "#include <memory>", "#include <vector>", "",
           '#include "hw/analog/dspif/IMeasDspCtrl.h"',
           '#include "hw/analog/dspif/IMeasFPDspCtrl.h"',
           '#include "hw/analog/a21dsp/meas/MeasDspWords.h"', "",
           "namespace AnaHw::Meas {", "namespace {", ""]
    for rec in records.values():
        out += gen_record_io(rec)
        out.append("")
    tables = {}
    for base, iface in groups:
        grow = [r for r in rows if r.group == (base, iface) and not r.extended]
        size = max(r.id for r in grow) - base + 1
        slots = ["nullptr"] * size
        for row in grow:
            if row.handler == "-":
                continue
            fn, body = gen_row(row, iface)
            out += body
            out.append("")
            slots[row.id - base] = "&" + fn
        tables[iface] = slots
    out += gen_ex([r for r in rows if r.group[0] == 0x1400000], "IMeasDspCtrl")
    out += ["", "}  // namespace", ""]
    for iface, slots in tables.items():
        out.append("const %sRow k%sRows[%d] = {" % (iface, iface, len(slots)))
        out += ["    %s," % s for s in slots]
        out.append("};")
        out.append("")
    out.append("const CommandRow kCommandRows[%d] = {" % len(rows))
    for r in rows:
        out.append("    {0x%07x, %s, %s, %s, %s, %s}," % (r.id, c_str(r.handler), c_str(r.builder), c_str(r.entry),
                                                          c_str(r.params_text), c_str(r.results_text)))
    out.append("};")
    out.append("const RecordRow kRecordRows[%d] = {" % len(records))
    for rec in records.values():
        out.append("    {%s, %s}," % (c_str(rec.name), c_str(rec.text)))
    out.append("};")
    out.append("")
    out.append("std::span<const IMeasDspCtrlRow> MeasRows() { return kIMeasDspCtrlRows; }")
    out.append("std::span<const IMeasFPDspCtrlRow> FpRows() { return kIMeasFPDspCtrlRows; }")
    out.append("std::span<const CommandRow> CommandTable() { return kCommandRows; }")
    out.append("std::span<const RecordRow> RecordTable() { return kRecordRows; }")
    out.append("int32_t ExecExtended(IMeasDspCtrl& h, uint32_t id, uint32_t paramCount, const int32_t* params,")
    out.append("                     uint32_t resultCount, int32_t* results) {")
    out.append("  return ExecMeasDspExRow(h, id, paramCount, params, resultCount, results);")
    out.append("}")
    out.append("")
    out.append("}  // namespace AnaHw::Meas")
    return "\n".join(out) + "\n"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--table", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--part", required=True, choices=["interfaces", "host"])
    a = ap.parse_args()
    try:
        records, groups, rows = read_table(a.table)
    except TableError as e:
        sys.stderr.write("%s: %s\n" % (a.table, e))
        return 1
    if a.part == "interfaces":
        folder = os.path.join(a.out, "hw", "analog", "dspif")
        write(os.path.join(folder, "MeasDspRecords.h"), gen_records(records))
        for group in groups:
            write(os.path.join(folder, group[1] + "_ops.inc"), gen_ops(rows, group))
        return 0
    folder = os.path.join(a.out, "hw", "analog", "a21dsp", "meas")
    for group in groups:
        write(os.path.join(folder, group[1] + "_overrides.inc"), gen_ops(rows, group, True))
    write(os.path.join(folder, "MeasDspDispatch_gen.cpp"), gen_dispatch(records, groups, rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
