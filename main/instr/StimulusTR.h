#pragma once
// The time axis of one transient sub-mode, in seconds relative to the
// trigger instant (time 0). A transfer table turns a requested span into
// a record (decimation ratio, point count, block length): the fixed table
// of the axis's table type, or in advanced mode the flexible table, whose
// record may be longer than the display. The axis then fits start and
// stop to the span the table delivers, keeps time 0 inside the record
// while a video trigger is in use, and in advanced mode shows a window of
// the record (the display) or, zoomed out, the whole record thinned out.
//
// Every change runs inside the owning instrument's change scope. Requests
// are clamped, never refused; spans become the selected row's span.
//
// Thread: the UI thread.
#include <memory>
#include <vector>

#include "hw/analog/MeasCtrlTypes.h"
#include "instr/Stimulus.h"

class CFlexTranTable;
class CInstrChangeScope;
class CTranTableBase;

class CStimulusTR final : public CListStimulus {
 public:
  // tableType: 0 the wide table, 1 .. 6 the narrow ranges' tables; another
  // is a broken invariant ("0") and leaves no fixed table.
  CStimulusTR(CInstrChangeScope& scope, int tableType);
  ~CStimulusTR() override;
  CStimulusTR(const CStimulusTR&) = delete;
  CStimulusTR& operator=(const CStimulusTR&) = delete;

  // lowest and highest: the limits of the start; n: the room of the X
  // values. The resolution and log arguments are not used.
  void Init(int n, double lowest, double highest, double resolution, bool log) override;
  void SetStart(double x) override;
  void SetStop(double x) override;
  void SetCenter(double x) override;
  void SetSpan(double x) override;
  // The points follow from the table and the display (SetPoints does
  // nothing).

  // A new fixed table; the flexible table takes its type. The span is not
  // re-fitted (SetSpan(GetSpan()) does that).
  void SelectTable(int tableType);
  // The current table's type (the exponent of its sample interval) and
  // row; "m_pTable" when there is none.
  int GetTableType() const;
  const AnaHw::TrTableRow* GetCurrentRow() const;
  // The start may go down to span x ratio.
  void SetPreTriggerRatio(double ratio) { m_ratio = ratio; }
  // Keeps time 0 inside the record.
  void SetVideoTrigger(bool on);
  bool IsVideoTrigger() const { return m_bVideo; }
  // The flexible table and a display window.
  void SetAdvancedMode(bool on);
  bool IsAdvancedMode() const { return m_bAdvanced; }
  void SetBlockLength(int n);
  int GetBlockLength() const;
  void SetTimeResolution(double seconds);
  double GetTimeResolution() const;
  double GetTimeResolutionLimit() const;
  void SetFixedPoints(bool on);
  bool GetFixedPoints() const;
  // The window's first time: on the record's sample grid, within
  // [start, stop - window]; the start outside advanced mode.
  void SetDisplayStart(double x);
  double GetDisplayStart() const { return m_displayStart; }
  double GetDisplayStop() const;
  void SetDisplayPoints(int n) { m_displayPoints = n; }
  int GetDisplayPoints() const { return m_displayPoints; }
  void SetZoomOut(bool on);
  bool IsZoomOut() const { return m_bZoomOut; }
  // The display shows the whole record.
  bool IsFullRecord() const;
  // The samples of the record (0 .. record points - 1) and the shown part.
  void GetSweepRange(int& first, int& last, int& shownFirst, int& shownCount) const;
  // The samples of one record.
  int GetRecordPoints() const;
  void UpdatePoints();

 private:
  void Fit(double centre, double span);
  double Resolution() const;
  // 0 unless a x b < 0; else the rounding step of the larger magnitude.
  static double ZeroStep(double a, double b);

  CInstrChangeScope& m_scope;
  double m_lowest;
  double m_highest;
  double m_ratio = 1.0;
  CTranTableBase* m_pTable = nullptr;
  std::unique_ptr<CTranTableBase> m_fixed;
  std::unique_ptr<CFlexTranTable> m_flex;
  bool m_bVideo = false;
  bool m_bAdvanced = false;
  double m_displayStart = 0;
  int m_displayPoints = 1001;
  bool m_bZoomOut = false;
};
