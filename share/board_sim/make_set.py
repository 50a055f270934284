#!/usr/bin/env python3
"""Writes the simulated boards' factory data: the calibration files and the
self-test limits that a home running on the simulated board server
(board_sim=1) starts from. The files lie below OUTDIR as they lie below an
instrument's data root (syscal/..., limit/selftest.xml).

The calibration is neutral on the simulation: the simulated boards measure
what the simulated input carries, so every correction factor is 1 (0 dB),
every offset 0 and the board constants keep the values the controllers
start from; the self-test limits bracket what the simulated boards read.

Usage: make_set.py OUTDIR
"""
import os
import sys


def xml_db(entries):
    """An analog configuration file: one element per key, one d per value."""
    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<xml_db>"]
    for key, values in entries:
        if not isinstance(values, (list, tuple)):
            values = [values]
        lines.append("  <%s>%s</%s>" % (key, "".join("<d>%s</d>" % v for v in values), key))
    lines.append("</xml_db>")
    return "\n".join(lines) + "\n"


# ---- A1: the power detector reads 20 log10 of the input power in dBm + 100 dB.
def a1corr():
    return xml_db([
        ("K", 1),
        ("OffsetCount0.5", 0),
        ("OffsetCount20", 0),
        ("PowerADPiref", [-150, -100, -50, 0, 50]),
        ("PowerADPoref", [-50, 0, 50, 100, 150]),
        ("TempTablePwr", [-100, 100]),
        ("TempTableTemp", [-50, 150]),
        ("TempTableTC", [0, 0, 0, 0]),
        ("FreqTableAtt", [0]),
        ("FreqTableFreq0dB", [0, 1e11]),
        ("FreqTablePower0dB", [0, 0]),
        ("ATTMapATT", [0, 5, 10, 15, 20, 25, 30, 35]),
        ("ATTMapTarget", [0] * 8),
    ])


# ---- A2: the output DACs' gains and offsets at their nominal values.
def a2cfg():
    return xml_db([("Kp", 1), ("Vop", 0), ("Kic", 1), ("Ioc", 0), ("Vzero", 0), ("Kc1", 1), ("Kc2", -1),
                   ("Voc", 0), ("Vocpos", 0), ("Vocneg", 0)])


# ---- A4: the PFD table (MHz, value A, value B), the VCXO tuning words and
# the board's configuration.
def a4pfd():
    rows = [(625, 1700, 1700), (750, 1950, 1950), (900, 1700, 1700), (1050, 1900, 1900), (1250, 3000, 3000)]
    return "Freq[MHz], PFD A, PFD B\n" + "".join("%g, %d, %d\n" % row for row in rows)


def a4cal():
    keys = ["REFADJ_DAC", "REFADJ_DAC_LOW", "REFADJ_DAC_HIGH", "REFADJ_DAC_SHIFT", "REFADJ_DAC_SHIFT_LOW",
            "REFADJ_DAC_SHIFT_HIGH"]
    return xml_db([(k, 1310) for k in keys])


def a4cfg():
    return xml_db([("A4_BOARD_REVISION", 2), ("A4_FRCN_PAREN_REF_FREQ_IS10M", 1), ("A4_REFADJ_DAC_TEMP_CORR", 1)])


# ---- A6: the offset-cancel table, 88 entries (4 low-pass columns x 22 gains).
def a6table():
    n = 88
    return xml_db([("Ndc", [2048] * n), ("Kdc", [0.001] * n), ("Ref1", [0] * n), ("Ref2", [0] * n),
                   ("Ref3", [0] * n), ("Vref1Gb", 0), ("Vref2Gb", 0), ("Vref3Gb", 0)])


# ---- IF, RF, PLL and FLL corrections: factor 1 over the whole axis.
PATHS = ["Low", "High", "IfDir", "IfDirACLow", "IfDirACHigh"]
IF_BANDWIDTHS = ["8_5M", "25M", "45M", "100M"]
IF_SETTINGS = ["Noise0", "Noise10", "Noise20", "Noise30", "Noise40", "Noise50", "Carr0", "Carr10", "Carr20",
               "Carr30", "AC0", "AC2_5", "AC5", "AC7_5", "AC10", "AC12_5", "AC15", "AC17_5", "AC20", "AC22_5",
               "AC25", "AC27_5"]
ATTENUATIONS = ["Att0", "Att5", "Att10", "Att15", "Att20", "Att25", "Att30", "Att35"]
PLL_GAINS = ["Kpll_0dB", "Kpll_10dB", "Kpll_20dB", "Kpll_50dB"]
PLL_BANDWIDTHS = ["_BW10k", "_BW5k", "_BW10k", "_BW5k", "_BW1k", "_BW500", "_BW100", "_BW10"]
PLL_MODES = ["_Wide", "_Narr"]
AXIS = [0, 1e11]


def unity(names):
    return xml_db([("Points", len(AXIS)), ("Freq", AXIS)] + [(name, [1] * len(AXIS)) for name in names])


def ifcal():
    return unity([p + b + s for p in PATHS for b in IF_BANDWIDTHS for s in IF_SETTINGS])


def rfcal():
    return unity([p + a for p in PATHS for a in ATTENUATIONS])


def pllcal():
    return unity([PLL_GAINS[g] + PLL_BANDWIDTHS[2 * g + b] + m for g in range(4) for b in range(2) for m in PLL_MODES])


def fllcal():
    return unity(["Kfll_BW1k"])


# ---- self-test limits: enable, lower, upper, scale, offset (a bool element:
# enable only). The simulated boards read their supplies at the nominal
# voltages (the A1 board's negative rail through a 5:1 divider, which the
# scale undoes) and their temperatures warm; the sources of the boards'
# own test buses and the frequency bus are not simulated and read 0.
def within(nominal, share=0.05, scale=1):
    low, high = sorted((nominal * (1 - share), nominal * (1 + share)))
    return [1, round(low, 4), round(high, 4), scale, 0]


def limits():
    rows = [
        ("A1_DCBUS_GND", [1, -0.05, 0.05, 1, 0]),
        ("A1_DCBUS_P12V", within(12)),
        ("A1_DCBUS_N12V", within(-12, scale=5)),
        ("A1_DCBUS_P5V", within(5)),
        ("A1_DCBUS_P3V", within(3.3)),
    ]
    rows += [("A31_DCBUS_" + n, within(v)) for n, v in (("P3.3V", 3.3), ("P2.5V", 2.5), ("P1.8V", 1.8),
                                                         ("P1.2V", 1.2), ("P2.5VH", 2.5), ("P1.2VH", 1.2))]
    rows += [("A32_DCBUS_" + n, within(v)) for n, v in (("P1.8V_CH1", 1.8), ("P3.3V_CH1", 3.3), ("P5V_CH1", 5),
                                                         ("P3.3V_CH2", 3.3), ("P1.8V_CH2", 1.8), ("P5V_CH2", 5),
                                                         ("P6V", 6))]
    rows += [("A31_TEMP_" + n, [1, 0, 70, 1, 0]) for n in ("CASE", "FPGA", "DSP", "DIMM")]
    rows += [("A31_MEM_DDR", [1, 0, 0, 1, 0])]
    idle = [1, -0.1, 0.1, 1, 0]
    names = ["A6_DCBUS_CH%d_%s" % (c, v) for c in (1, 2) for v in ("P13V", "P7V", "P5V", "N5V", "N13V")]
    names += ["A2_DCBUS_" + s for s in ("AGND", "F1P20", "F1N05", "F2P25", "F2N05", "P10V", "N10V", "P05V")]
    names += ["A2_VCTRL_OUT"]
    names += ["A4_VCXO_ADJ", "A4_VCXO_VC", "A4_FRCN_VC_880", "A4_FRCN_FNVCO_880", "A4_FRCN_VC_960",
              "A4_FRCN_FNVCO_960", "A4_FBUS_SMPL_REF", "A4_PDF_GAIN_ADJ", "A4_SMPL_VC"]
    names += ["A4_%s_DCBUS_%s_%s" % (p, f, v) for p in ("PRETUNE", "SAMPLER") for f in ("F", "2F", "4F", "8F")
              for v in ("VINT", "VDET")]
    rows += [(n, idle) for n in names]
    rows += [(b, 1) for b in ("A4_VCXO_UNLK", "A4_SMPL_UNLK_PRET", "A4_SMPL_UNLK_SMPL")]
    return xml_db(rows)


FILES = {
    "syscal/a1/a1corr.xml": a1corr,
    "syscal/a2/a2_cfg.xml": a2cfg,
    "syscal/a4/a4ccPfd_ch1.csv": a4pfd,
    "syscal/a4/a4ccPfd_ch2.csv": a4pfd,
    "syscal/a4/a4_cal_ch1.xml": a4cal,
    "syscal/a4/a4_cal_ch2.xml": a4cal,
    "syscal/a4/a4_cfg.xml": a4cfg,
    "syscal/a6/a6_ch1.xml": a6table,
    "syscal/a6/a6_ch2.xml": a6table,
    "syscal/sys/ifcal_ch1.xml": ifcal,
    "syscal/sys/ifcal_ch2.xml": ifcal,
    "syscal/sys/rfcal_ch1.xml": rfcal,
    "syscal/sys/rfcal_ch2.xml": rfcal,
    "syscal/sys/pllcal_ch1.xml": pllcal,
    "syscal/sys/pllcal_ch2.xml": pllcal,
    "syscal/sys/fllcal_ch1.xml": fllcal,
    "syscal/sys/fllcal_ch2.xml": fllcal,
    "limit/selftest.xml": limits,
}


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    for name, make in FILES.items():
        path = os.path.join(argv[1], name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        text = make()
        try:
            with open(path, encoding="utf-8") as old:
                if old.read() == text:
                    continue
        except OSError:
            pass
        if os.path.exists(path):
            os.chmod(path, 0o644)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)
        os.chmod(path, 0o444)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
