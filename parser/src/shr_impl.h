#pragma once
// The happening reporter's state: the register states, and the error queue
// with the ring of explanatory texts.
#include <cstddef>
#include <cstdint>

#include "kpx/shr.h"

class Kpx_Driver;
class Kpx_MemMgr;
class Mcat_Catalogue;

namespace shr_impl {

struct RegisterState {
  uint16_t condition;
  uint16_t positiveFilter;
  uint16_t negativeFilter;
  uint16_t enable;
  uint16_t event;
  const Shr_RegisterDescriptor* descriptor;
};

enum TextState : uint16_t { noText = 0, textInPlace = 1, textAtStart = 2, textNoRoom = 3 };

struct QueueSlot {
  const Shr_Reaction* reaction;
  Kpx_Happening happening;
  uint16_t textState;
};

// The catalogue entry of a happening, or null.
const Shr_CatalogueEntry* FindEntry(const Shr_ReporterDescriptor& d, Kpx_Happening h);

// The reaction queued in place of the error that fills the queue's last
// place.
const Shr_Reaction& OverflowReaction();

// A ring of capacity + 1 slots and a ring of NUL-terminated texts, oldest
// first. Each text lies unbroken, after the newest one or, when the end
// of the ring is reached, at its start (textAtStart).
class ErrorQueue {
 public:
  // Null-free buffers of the reporter; `slots` holds capacity + 1.
  void Attach(QueueSlot* slots, uint16_t capacity, char* ring, uint32_t ringSize);

  uint16_t Count() const { return static_cast<uint16_t>((write_ + slotCount_ - read_) % slotCount_); }
  uint16_t Capacity() const { return static_cast<uint16_t>(slotCount_ - 1); }
  void Clear();
  // Appends an entry (the caller has checked that there is room); a null or
  // empty text stores none. `forced` keeps a textNoRoom state as it is.
  void Push(const Shr_Reaction* reaction, Kpx_Happening happening, const char* text, uint16_t forcedState = noText);
  // The oldest entry and its text (null when it has none); the slot and the
  // text are freed, the text stays readable until the next Push.
  QueueSlot Pop(const char** text);
  // The entry `i` places after the oldest, and its text (for saving).
  QueueSlot At(uint16_t i, const char** text) const;

 private:
  uint16_t StoreText(const char* text);

  QueueSlot* slots_ = nullptr;
  uint16_t slotCount_ = 1;
  uint16_t write_ = 0;
  uint16_t read_ = 0;
  char* ring_ = nullptr;
  uint32_t ringSize_ = 0;
  uint32_t head_ = 0;  // start of the oldest text
  uint32_t tail_ = 0;  // one past the newest text
  bool wrapped_ = false;  // the newest text lies before the oldest
  uint16_t textCount_ = 0;
};

}  // namespace shr_impl

struct Shr_HappeningReporter::Impl {
  Kpx_Driver* stream = nullptr;
  Mcat_Catalogue* mcat = nullptr;
  ErrorNotify notify = nullptr;
  void* notifyUser = nullptr;
  shr_impl::ErrorQueue queue;
  shr_impl::QueueSlot* slots = nullptr;
  char* format = nullptr;  // maxTextLength + 1 bytes, then the text ring
  shr_impl::RegisterState* registers = nullptr;
  uint16_t registerCount = 0;
};
