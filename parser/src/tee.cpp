/*
 * Passes happenings from one sink on to several others held in a table of slots. The variadic
 * calls turn their arguments into a va_list for the V methods, and the tee hands these on to the
 * attached reporters, skipping empty slots.
 */
#include "kpx/tee.h"

#include "kpx/memmgr.h"

bool Kpx_HappeningSink::ReportText(Kpx_Happening happening, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool r = ReportTextV(happening, format, args);
  va_end(args);
  return r;
}

bool Kpx_HappeningSink::ReportCatalogue(Kpx_Happening happening, int message, ...) {
  va_list args;
  va_start(args, message);
  const bool r = ReportCatalogueV(happening, message, args);
  va_end(args);
  return r;
}

Kpx_Ptr<Kpx_TeeReporter> Kpx_TeeReporter::Create(Kpx_MemMgr& mm, uint16_t slots) {
  // With 0 slots one element is still requested, so the size is not zero.
  auto** table = static_cast<Kpx_HappeningSink**>(mm.AllocateArray(slots ? slots : 1, sizeof(Kpx_HappeningSink*)));
  if (!table) return nullptr;
  Kpx_Ptr<Kpx_TeeReporter> tee(Kpx_New<Kpx_TeeReporter>(mm, mm, slots, table));
  // The tee frees the table in Destroy; without a tee it must be freed here.
  if (!tee) mm.Free(table);
  return tee;
}

void Kpx_TeeReporter::Destroy() {
  // The reference is taken out first because mm_ ends with the destructor, while the release still
  // needs the manager.
  Kpx_MemMgr& mm = mm_;
  mm.Free(table_);
  this->~Kpx_TeeReporter();
  Kpx_Release(mm, this);
}

// Returns true on failure, when the slot is out of range.
bool Kpx_TeeReporter::Attach(uint16_t slot, Kpx_HappeningSink* reporter) {
  if (slot >= slots_) return true;
  table_[slot] = reporter;
  return false;
}

bool Kpx_TeeReporter::Report(Kpx_Happening happening) {
  // The result does not end the loop, so later reporters are still called.
  bool any = false;
  for (uint16_t i = 0; i < slots_; ++i)
    if (table_[i] && table_[i]->Report(happening)) any = true;
  return any;
}

bool Kpx_TeeReporter::ReportTextV(Kpx_Happening happening, const char* format, va_list args) {
  bool any = false;
  for (uint16_t i = 0; i < slots_; ++i) {
    if (!table_[i]) continue;
    va_list copy;  // each reporter reads the arguments afresh
    va_copy(copy, args);
    if (table_[i]->ReportTextV(happening, format, copy)) any = true;
    va_end(copy);
  }
  return any;
}

bool Kpx_TeeReporter::ReportCatalogueV(Kpx_Happening happening, int message, va_list args) {
  bool any = false;
  for (uint16_t i = 0; i < slots_; ++i) {
    if (!table_[i]) continue;
    va_list copy;
    va_copy(copy, args);
    if (table_[i]->ReportCatalogueV(happening, message, copy)) any = true;
    va_end(copy);
  }
  return any;
}
