/*
 * Supplies the fallback behaviour of modules without ports, a name lookup, a memory manager over
 * the C heap and the revision texts. Allocation goes through a Kpx_MemMgr, and a block must return
 * to Free there because it comes from calloc or realloc.
 */
#include "kpx/module.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "kpx/memmgr.h"
#include "kpx/os.h"
#include "kpx/versions.h"

Kpx_Happening Kpx_Module::Connect(std::string_view, Kpx_Module*) { return hap_notSupported; }

Kpx_Module* Kpx_Module::Get(std::string_view) const { return nullptr; }

void* Kpx_Allocate(Kpx_MemMgr& mm, size_t size) { return mm.Allocate(size); }

void Kpx_Release(Kpx_MemMgr& mm, void* block) { mm.Free(block); }

// Null entries are skipped but still count towards the index; the first match wins, and -1 means
// none.
int Kpx_FindName(const char* const* names, int count, std::string_view name) {
  for (int i = 0; i < count; ++i)
    if (names[i] && name == names[i]) return i;
  return -1;
}

// ---- Memory manager -------------------------------------------------------

Kpx_Ptr<Kpx_MemMgr> Kpx_MemMgr::Create() { return Kpx_Ptr<Kpx_MemMgr>(new (std::nothrow) Kpx_MemMgr); }

void* Kpx_MemMgr::Allocate(size_t size) { return std::calloc(1, size ? size : 1); }

void* Kpx_MemMgr::AllocateArray(size_t count, size_t size) {
  // Dividing tests the product without overflowing it; a size of 0 is excluded first to avoid
  // division by zero.
  if (size && count > std::numeric_limits<size_t>::max() / size) return nullptr;
  return std::calloc(count ? count : 1, size ? size : 1);
}

// Bytes gained by growing are not zeroed, unlike those from Allocate.
void* Kpx_MemMgr::Reallocate(void* block, size_t size) { return std::realloc(block, size ? size : 1); }

void Kpx_MemMgr::Free(void* block) { std::free(block); }

// ---- Revision texts -------------------------------------------------------

namespace {

// Each text keeps the what-marker in front of it in the image.
constexpr const char* kRevisionTexts[] = {
    "@(#)KPX Rev: 4.03; shr Rev 3.12",
    "@(#)KPX Rev: 4.03; scpi_lp Rev 3.11",
    "@(#)KPX Rev: 4.01; Semeval Rev 3.20",
    "@(#)KPX Rev: 4.01; strdrv Rev 3.10",
    "@(#)KPX Rev: 4.01; scum Rev 4.00",
    "@(#)KPX Rev: 4.01; Scpi Debugger Rev 3.10",
    "@(#)KPX Rev: 4.01; Math64 Rev 3.20",
    "@(#)KPX Rev: 4.01; Tee Happening Reporter Rev 3.10",
    "@(#)KPX Rev: 4.01; Isvector Rev 3.10",
    "@(#)KPX Rev: 4.01; mcat Rev 4.00",
    "@(#)KPX Rev: 4.01; OS wrapper for Win95/WinNt Rev 3.11",
    "@(#)KPX Rev: 4.01; simple memory manager Rev 3.20",
};
constexpr size_t kWhatMarkerLength = 4;

}  // namespace

// The id is an index, so the table must keep the enum's order. Index 0 yields the text from "KPX
// Rev: 4.03; shr" on.
const char* Kpx_VersionText(Kpx_ModuleId id) {
  auto i = static_cast<size_t>(id);
  return i < std::size(kRevisionTexts) ? kRevisionTexts[i] + kWhatMarkerLength : "";
}
