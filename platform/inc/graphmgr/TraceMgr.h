#pragma once
// What the graticule reads of a display set's traces: the data trace
// (index 0) and the memory trace (index 1), their point arrays and the
// set's colour table. Point arrays hold n X values followed by n Y values.
#include <string>
#include <vector>

#include "gdi/gdi.h"

namespace GraphUtil {

class ITraceInfo {
 public:
  virtual ~ITraceInfo() = default;
  // The point array itself, readable and writable.
  virtual std::vector<double>& GetData() = 0;
  virtual bool IsVisible() = 0;
  virtual std::vector<std::string> GetTextLines() = 0;
  // Index of the point written last in the running sweep; -1 for none.
  virtual int GetSweepPos() = 0;
};

class ITraceMgr {
 public:
  // Colour table: 0 data trace, 1 memory trace, 2 frame and labels, 3 grid.
  static constexpr size_t N_COL_TYPE = 4;

  virtual ~ITraceMgr() = default;
  virtual const std::vector<COLORREF>& GetColors() = 0;
  // i < 0: the active trace info.
  virtual ITraceInfo* GetTraceInfo(int i) = 0;
  virtual int GetTraceCount() = 0;
  virtual int GetActive() = 0;
  virtual std::string GetTitle() = 0;
  virtual std::string GetRefLevelUnit() = 0;
  virtual std::string GetPerDivUnit() = 0;
  virtual std::string GetString4() = 0;
  virtual int GetTraceIndex() = 0;
  virtual std::string GetLabel(int i) = 0;
  virtual bool GetFlag1() = 0;
  // The trace number is written at the end of each drawn trace.
  virtual bool GetFlag2() = 0;
};

}  // namespace GraphUtil
