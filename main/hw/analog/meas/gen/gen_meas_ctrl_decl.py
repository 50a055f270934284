#!/usr/bin/env python3
"""Generates the overrides of the measurement controller CMeasCtrl from the
interface's generated operation list (IMeasCtrl_ops.inc, made from
meas_ctrl_ops.tsv), so that the controller follows the table's slot order
and signatures unseen.

--pending names a file of operation names (one a line, "#" comments) that
the controller does not carry out yet: their generated bodies answer
ANA_E_NOTIMPL and touch no out-parameter.

--transient names the operations that the transient base CMeasTRCtrl
implements (same format); a name ending in "*" is overridden by the
controller as well, every other one is left to the base.

Outputs in --out: CMeasCtrl_decl.inc (the controller's overrides),
CMeasTRCtrl_decl.inc (the base's) and CMeasCtrl_pending.cpp (the bodies of
the pending operations).
"""

import argparse
import os
import re
import sys

DECL = re.compile(r"^\s*virtual (?P<ret>[\w:]+) (?P<name>\w+)\((?P<params>.*)\) = 0;")


def read_ops(path):
    ops = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = DECL.match(line)
            if m:
                ops.append((m.group("ret"), m.group("name"), m.group("params")))
    return ops


def read_pending(path):
    names = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                names.append(line)
    return names


def unnamed(params):
    """The parameter list without names (unused in a pending body)."""
    out = []
    for p in [p.strip() for p in params.split(",")] if params.strip() else []:
        m = re.match(r"^(.*?)([A-Za-z_]\w*)$", p)
        out.append(m.group(1).strip())
    return ", ".join(out)


def write(path, text):
    old = None
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            old = f.read()
    if old != text:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ops", required=True)
    ap.add_argument("--pending", required=True)
    ap.add_argument("--transient", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    ops = read_ops(a.ops)
    pending = read_pending(a.pending)
    transient = read_pending(a.transient)
    base_only = {n for n in transient if not n.endswith("*")}
    in_base = base_only | {n[:-1] for n in transient if n.endswith("*")}
    known = {name for _, name, _ in ops}
    unknown = [n for n in pending + sorted(in_base) if n not in known]
    if unknown:
        sys.stderr.write("operations not in the interface: %s\n" % ", ".join(unknown))
        return 1
    both = [n for n in pending if n in base_only]
    if both:
        sys.stderr.write("pending operations the transient base implements: %s\n" % ", ".join(both))
        return 1
    decl = ["// Generated from IMeasCtrl's operations; edit meas_ctrl_ops.tsv, not this file."]
    base = list(decl)
    for ret, name, params in ops:
        if name not in base_only:
            decl.append("%s %s(%s) override;" % (ret, name, params))
        if name in in_base:
            base.append("%s %s(%s) override;" % (ret, name, params))
    body = ["// Generated: operations the measurement controller does not carry out yet.",
            '#include "hw/analog/meas/CMeasCtrl.h"', ""]
    for ret, name, params in ops:
        if name in pending:
            body.append("%s CMeasCtrl::%s(%s) { return ANA_E_NOTIMPL; }" % (ret, name, unnamed(params)))
    write(os.path.join(a.out, "CMeasCtrl_decl.inc"), "\n".join(decl) + "\n")
    write(os.path.join(a.out, "CMeasTRCtrl_decl.inc"), "\n".join(base) + "\n")
    write(os.path.join(a.out, "CMeasCtrl_pending.cpp"), "\n".join(body) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
