#pragma once
// The screen's colour sets: per trace a data and a memory colour, two
// graticule colours, two limit colours (failed points and "FAIL", limit
// lines) and the background. One set is on screen at a time; its colours
// go to the graph of every instrument, the limit drawing and the echo
// window. Set 0 is the normal screen (DISPlay:COLor1, IMAGe NORMal), set 1
// the inverted one (COLor2, IMAGe INVert); set 2 has defaults and no
// command.
//
// Every push operation does nothing on a set that is not on screen, so a
// caller may change a colour of any set and push it unconditionally.
// Colours are palette-relative COLORREFs (PALETTERGB).
//
// Thread: the UI thread only (commands and drawing).
#include <vector>

#include "gdi/gdi.h"

class DispColorSet {
 public:
  explicit DispColorSet(int entries);

  // Entry iTr (0-based) modulo the number of entries; a negative index is
  // a broken invariant and answers entry 0.
  COLORREF& DataColor(int iTr);
  COLORREF& MemColor(int iTr);
  // first: GRATicule1 (also the graphs' graticule and annotation text),
  // else GRATicule2.
  COLORREF& GratColor(bool first) { return first ? grat1_ : grat2_; }
  // fail: LIMit1 (failed points, "FAIL"), else LIMit2 (limit lines).
  COLORREF& LimitColor(bool fail) { return fail ? limitFail_ : limitLine_; }
  COLORREF& BackColor() { return back_; }
  int Entries() const { return static_cast<int>(data_.size()); }

  bool IsActive() const { return active_; }
  void SetActive(bool active) { active_ = active; }

  // Pushes every colour of the set.
  void Apply();
  void ApplyDataColor(int iTr);
  void ApplyMemColor(int iTr);
  // The display-set graticule colour (first or second) of every graph,
  // then a full redraw.
  void ApplyGratColor(bool first);
  // Graph backgrounds, the "FAIL" background and the echo window.
  void ApplyBackColor();
  // GRATicule1 as the graphs' graticule and annotation colour.
  void ApplyAnnotColor();

 private:
  COLORREF& Entry(std::vector<COLORREF>& colours, int iTr);

  std::vector<COLORREF> data_;
  std::vector<COLORREF> mem_;
  COLORREF grat1_ = PALETTERGB(0, 0, 0);
  COLORREF grat2_ = PALETTERGB(0, 0, 0);
  COLORREF limitFail_ = PALETTERGB(0, 0, 0);
  COLORREF limitLine_ = PALETTERGB(0, 0, 0);
  COLORREF back_ = PALETTERGB(0, 0, 0);
  bool active_ = false;
};

class DispColorSets {
 public:
  static constexpr int MAX_COL_SET = 3;

  // The published program context's store: three sets of
  // BrellConst::MaxTraceCount entries with their defaults, none on screen
  // until the first Activate. Made on first use, kept as long as the
  // context.
  static DispColorSets& Store();

  // sets copies of an all-black inactive set, each given its defaults.
  void Init(int sets, int entries);
  int Count() const { return static_cast<int>(col_set_.size()); }
  // An index outside the sets is a broken invariant and answers set 0 (a
  // spare set of one entry when there is none).
  DispColorSet& GetColSet(int index);
  // The default colours of set iColSet (0 to MAX_COL_SET - 1); entries
  // beyond the fourth repeat the first four. Nothing is pushed.
  void SetDefault(int iColSet);
  // Makes that set the one on screen and pushes all its colours.
  void Activate(int index);

 private:
  bool ValidIndex(int index) const;

  std::vector<DispColorSet> col_set_;
  DispColorSet spare_{1};
};
