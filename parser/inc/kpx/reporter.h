#pragma once
// What the library needs of a happening reporter: somewhere to report a
// happening (with an optional explanatory text), and, for the parser, the
// classification of a happening as an IEEE 488.2 command error.
//
// The session reporter with its error queue and status registers implements
// Shr_Reporter; the tee happening reporter implements Kpx_HappeningSink and
// fans a happening out to several sinks.
//
// Thread: reporters lock for themselves; any thread may report.
#include <cstdarg>

#include "kpx/module.h"

class Kpx_HappeningSink : public Kpx_Module {
 public:
  // Each returns true when the happening was handled in a reduced way (for
  // the text forms: the text did not fit or no format was given).
  virtual bool Report(Kpx_Happening happening) = 0;
  virtual bool ReportTextV(Kpx_Happening happening, const char* format, va_list args) = 0;
  // The format is message `message` of the message catalogue.
  virtual bool ReportCatalogueV(Kpx_Happening happening, int message, va_list args) = 0;

  bool ReportText(Kpx_Happening happening, const char* format, ...) __attribute__((format(printf, 3, 4)));
  bool ReportCatalogue(Kpx_Happening happening, int message, ...);
};

class Shr_Reporter : public Kpx_HappeningSink {
 public:
  // True when the happening is negative and queues an SCPI error in the
  // range -199 to -100 (the parser then discards the rest of the message).
  virtual bool IsCommandError(Kpx_Happening happening) const = 0;
  // True for the parser's own control results -105 to -96.
  virtual bool IsParserControlCode(Kpx_Happening happening) const { return Kpx_IsParserControlCode(happening); }
};
