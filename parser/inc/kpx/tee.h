#pragma once
// The tee happening reporter ("Tee Happening Reporter Rev 3.10"): passes
// every happening on to each reporter attached to one of its slots. The port
// manager keeps one with 20 slots, one per session's reporter.
//
// Thread: any thread may report; attaching is serialised by the caller (the
// port manager's lock), and each attached reporter locks for itself.
#include <cstdarg>
#include <cstdint>

#include "kpx/reporter.h"

class Kpx_MemMgr;

class Kpx_TeeReporter final : public Kpx_HappeningSink {
 public:
  // Null without memory.
  static Kpx_Ptr<Kpx_TeeReporter> Create(Kpx_MemMgr& mm, uint16_t slots);
  Kpx_TeeReporter(Kpx_MemMgr& mm, uint16_t slots, Kpx_HappeningSink** table)
      : mm_(mm), slots_(slots), table_(table) {}

  int Version() const override { return 310; }
  void Destroy() override;

  // Each reaches every occupied slot and returns true when any slot did.
  bool Report(Kpx_Happening happening) override;
  bool ReportTextV(Kpx_Happening happening, const char* format, va_list args) override;
  bool ReportCatalogueV(Kpx_Happening happening, int message, va_list args) override;

  // Puts a reporter into a slot (null empties it); true (refused) for a slot
  // outside the count.
  bool Attach(uint16_t slot, Kpx_HappeningSink* reporter);
  uint16_t SlotCount() const { return slots_; }

 private:
  ~Kpx_TeeReporter() override = default;

  Kpx_MemMgr& mm_;
  uint16_t slots_;
  Kpx_HappeningSink** table_;
};
