// The error queue and its ring of explanatory texts.
#include <cstring>

#include "shr_impl.h"

namespace shr_impl {

// There is one object for the whole run because saving and restoring recognize this reaction by
// its address.
const Shr_Reaction& OverflowReaction() {
  static const Shr_Reaction overflow{nullptr, shr_queueWithText, nullptr, -350, "Queue overflow", 0};
  return overflow;
}

// One slot more than the capacity stays empty, so that equal indices mean an empty queue and not a
// full one.
void ErrorQueue::Attach(QueueSlot* slots, uint16_t capacity, char* ring, uint32_t ringSize) {
  slots_ = slots;
  slotCount_ = static_cast<uint16_t>(capacity + 1);
  ring_ = ring;
  ringSize_ = ringSize;
  Clear();
}

void ErrorQueue::Clear() {
  // Both indices name the slot used last, so the first Push after this lands in slot 0.
  write_ = read_ = static_cast<uint16_t>(slotCount_ - 1);
  head_ = tail_ = 0;
  wrapped_ = false;
  textCount_ = 0;
}

uint16_t ErrorQueue::StoreText(const char* text) {
  const uint32_t length = static_cast<uint32_t>(std::strlen(text)) + 1;
  if (textCount_ == 0) {
    head_ = tail_ = 0;
    wrapped_ = false;
  }
  // Example with a ring of 100: texts of 40 and 40 bytes put tail_ at 80, and a Pop moves head_ to
  // 40. A text of 30 does not fit in the last 20 bytes and goes to 0; one of 10 then goes to 30
  // and reaches head_, after which nothing more fits.
  uint32_t at = 0;
  uint16_t state = textInPlace;
  if (!wrapped_ && length <= ringSize_ - tail_) {
    at = tail_;
  } else if (!wrapped_ && length <= head_) {
    at = 0;  // the end of the ring is reached: start over before the oldest text
    state = textAtStart;
    wrapped_ = true;
  } else if (wrapped_ && tail_ + length <= head_) {
    at = tail_;
  } else {
    return textNoRoom;
  }
  std::memcpy(ring_ + at, text, length);
  tail_ = at + length;
  ++textCount_;
  return state;
}

void ErrorQueue::Push(const Shr_Reaction* reaction, Kpx_Happening happening, const char* text, uint16_t forcedState) {
  uint16_t state = forcedState;
  // If the text finds no room, the entry is still queued, marked textNoRoom.
  if (state == noText && text && *text) state = StoreText(text);
  write_ = static_cast<uint16_t>((write_ + 1) % slotCount_);
  slots_[write_] = QueueSlot{reaction, happening, state};
}

// The caller must know that Count() is not 0, since read_ moves on without a check.
QueueSlot ErrorQueue::Pop(const char** text) {
  read_ = static_cast<uint16_t>((read_ + 1) % slotCount_);
  const QueueSlot slot = slots_[read_];
  *text = nullptr;
  if (slot.textState == textInPlace || slot.textState == textAtStart) {
    // The texts at the end of the ring are used up once this one is reached, so the oldest text is
    // now at the start.
    if (slot.textState == textAtStart) {
      head_ = 0;
      wrapped_ = false;
    }
    *text = ring_ + head_;
    head_ += static_cast<uint32_t>(std::strlen(*text)) + 1;
    if (--textCount_ == 0) head_ = tail_ = 0;
  }
  return slot;
}

// The index must be below Count(). Slots hold no text position, so it is found by adding up the
// lengths of the earlier texts.
QueueSlot ErrorQueue::At(uint16_t i, const char** text) const {
  // Walk the texts of the entries before it to find its own.
  uint32_t position = head_;
  QueueSlot slot{};
  for (uint16_t k = 0; k <= i; ++k) {
    slot = slots_[(read_ + 1 + k) % slotCount_];
    *text = nullptr;
    if (slot.textState != textInPlace && slot.textState != textAtStart) continue;
    if (slot.textState == textAtStart) position = 0;
    *text = ring_ + position;
    position += static_cast<uint32_t>(std::strlen(*text)) + 1;
  }
  return slot;
}

}  // namespace shr_impl
