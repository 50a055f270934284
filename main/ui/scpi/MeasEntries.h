#pragma once
// The numeric entries of the transient (TR) and FP set-up leaves: the step
// keys' and the knob's rules that depend on the instrument (the time
// axes' 1-2-5 steps, the time resolution's table unit, the display
// window's extent, the frequency range in force, the selectable wide
// maxima, the points list), and the front-panel follow-ups of the target
// and wide-maximum entries. The follow-ups belong to the entries only: a
// remote set of the same leaf runs none of them.
//
// Each entry proposes a value; the leaf's range, list and resolution settle
// it when it is set. The instrument is looked up at every step by its name
// ("TR1"), so an entry never holds on to one.
//
// Thread: the UI thread.
#include <string>

#include "ui/scpi/NumEntries.h"

class CInstrTR;

// Times: magnitudes of 1000 and more as plain digits; the unit keys mean
// n, u and m.
class TimeValEntry : public ScpiMgr::ScpiNumEntry {
 public:
  std::string FormatValue(double x) override;
  bool IsWideRange() override { return false; }
};

// The narrow time span: keys and knob go along the 1-2-5 sequence, except
// that the knob takes the default step in the narrow advanced set-up.
class TRSpanEntry final : public TimeValEntry {
 public:
  TRSpanEntry(int instrIndex, double resolution) : instr_(instrIndex), resolution_(resolution) {}
  double StepValue(double x, bool up) override;
  double StepValueEx(double x, bool up, unsigned char magnitude) override;
  std::string GetStepNameEx() override { return GetStepName(); }

 private:
  int instr_;
  double resolution_;
};

// The narrow time offset: the knob steps as the keys do.
class TROffsetEntry final : public TimeValEntry {
 public:
  double StepValueEx(double x, bool up, unsigned char) override { return StepValue(x, up); }
};

// The knob steps as the keys do, and says so.
class SpinAsStepEntry final : public ScpiMgr::ScpiNumEntry {
 public:
  double StepValueEx(double x, bool up, unsigned char) override { return StepValue(x, up); }
  std::string GetStepNameEx() override { return GetStepName(); }
};

// A time resolution counted in the transfer table's time step u: keys go
// 1-2-5 in units of u, the knob steps the third significant digit.
class TRTimeResEntry final : public ScpiMgr::ScpiNumEntry {
 public:
  TRTimeResEntry(int instrIndex, bool wide) : instr_(instrIndex), wide_(wide) {}
  double StepValue(double x, bool up) override;
  double StepValueEx(double x, bool up, unsigned char magnitude) override;

 private:
  double Unit() const;
  int instr_;
  bool wide_;
};

// The display start: keys move it by the extent E of the data on screen,
// the knob by E / 8 at speed 1, E / 2 at speed 2, E at speed 5.
class TRDispPosEntry final : public ArithmeticalEntry {
 public:
  TRDispPosEntry(int instrIndex, bool wide) : ArithmeticalEntry(1.0, 1.0), instr_(instrIndex), wide_(wide) {}

 protected:
  double KeyStep() override;
  double KnobStep(unsigned char speed) override;

 private:
  double Extent() const;
  int instr_;
  bool wide_;
};

// A frequency of the TR sub-mode: steps are powers of ten below the width R
// of its frequency window (the wide window, or the narrow range in force):
// keys 10^(e - 1), knob 10^(e - 3) at speed 1 and 10^(e - 2) faster, with
// e = floor(log10 R).
class TRFreqEntry : public ArithmeticalEntry {
 public:
  TRFreqEntry(int instrIndex, bool wide) : ArithmeticalEntry(1.0, 1.0), instr_(instrIndex), wide_(wide) {}

 protected:
  double KeyStep() override;
  double KnobStep(unsigned char speed) override;
  CInstrTR* Instrument() const;
  bool Wide() const { return wide_; }

 private:
  double Decade(int below) const;
  int instr_;
  bool wide_;
};

// A video trigger's centre: in a window mode (IN, OUT) every step is the
// video frequency limit, otherwise the frequency entry's steps.
class TRVideoFreqEntry final : public TRFreqEntry {
 public:
  using TRFreqEntry::TRFreqEntry;

 protected:
  double KeyStep() override;
  double KnobStep(unsigned char speed) override;

 private:
  // The window mode's step; 0 outside a window mode.
  double BandStep() const;
};

// The narrow target: after a set on the panel the phase reference and the
// narrow video centre follow the target in force, the narrow display is
// scaled to it, and the wide one too when the target moved the wide maximum.
class NtrFTargetEntry final : public ScpiMgr::ScpiNumEntry {
 public:
  explicit NtrFTargetEntry(int instrNumber);
  void SetValue(double x) override;

 private:
  std::string name_;
};

// The wide maximum: keys and knob walk the selectable maxima (the default
// step past the last); after a set on the panel the wide display is scaled
// and, when the instrument moved the target, the phase reference, the video
// centre and the narrow display follow it.
class WtrFMaxEntry final : public ScpiMgr::ScpiNumEntry {
 public:
  explicit WtrFMaxEntry(int instrNumber);
  double StepValue(double x, bool up) override;
  double StepValueEx(double x, bool up, unsigned char magnitude) override;
  void SetValue(double x) override;

 private:
  // The neighbouring selectable maximum, or x when there is none.
  double Neighbour(double x, bool up);
  std::string name_;
};

// The FP points: the knob moves by 1, the keys through 1, 2, 3, 11, 26, 51,
// 101, 201, 401, 801, 1601.
class FPNopEntry final : public ScpiMgr::ScpiNumEntry {
 public:
  double StepValue(double x, bool up) override;
  double StepValueEx(double x, bool up, unsigned char) override { return up ? x + 1 : x - 1; }
  std::string GetStepName() override { return "NOP step"; }
  std::string GetStepNameEx() override { return "NOP spin"; }
};
