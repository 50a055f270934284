// Saving and restoring a reporter's registers, error queue and status byte
// as tagged records: {u16 tag, u16 payload length, payload}, numbers little
// endian. Restore reads everything first and changes nothing unless all of
// it checks out.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kpx/driver.h"
#include "kpx/memmgr.h"
#include "kpx/os.h"
#include "shr_impl.h"

namespace shr_impl {
namespace {

// These values are written to the stream, so changing one makes earlier saved states unreadable.
enum Tag : uint16_t { tagHeader = 1, tagRegister = 2, tagEnd = 3, tagQueueCount = 4, tagEntry = 5, tagStatusByte = 6 };

// ReadHeader compares the thousands alone: 1000 to 1999 accept one another, while 2000 is refused.
constexpr uint32_t kFormatCode = 1000;
constexpr char kStartText[] = "ShrStart";
constexpr char kEndText[] = "ShrEnd";
// Marks the overflow reaction, which is no member of a catalogue list and so has no place to
// count.
constexpr uint16_t kOverflowOrdinal = 0xFFFF;

// One record's payload while it is written or read.
class Payload {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  // The low byte goes first: 0x1234 is stored as 34 12.
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void Text(const char* text) { bytes_.insert(bytes_.end(), text, text + std::strlen(text) + 1); }

  // Returns false at the end of the payload without moving at_; the wider reads are built on this
  // check.
  bool Read8(uint8_t* v) {
    if (at_ + 1 > bytes_.size()) return false;
    *v = bytes_[at_++];
    return true;
  }
  bool Read16(uint16_t* v) {
    uint8_t lo = 0, hi = 0;
    if (!Read8(&lo) || !Read8(&hi)) return false;
    *v = static_cast<uint16_t>(lo | (hi << 8));
    return true;
  }
  bool Read32(uint32_t* v) {
    uint16_t lo = 0, hi = 0;
    if (!Read16(&lo) || !Read16(&hi)) return false;
    *v = lo | (uint32_t{hi} << 16);
    return true;
  }
  // A NUL-terminated text within the payload.
  const char* ReadText() {
    // The search is bounded by the bytes left, so a text without its NUL gives null. The returned
    // pointer leads into bytes_ and holds until the payload is changed or destroyed.
    const auto* start = reinterpret_cast<const char*>(bytes_.data() + at_);
    const void* nul = std::memchr(start, '\0', bytes_.size() - at_);
    if (!nul) return nullptr;
    at_ += static_cast<size_t>(static_cast<const char*>(nul) - start) + 1;
    return start;
  }

  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t at_ = 0;
};

Kpx_Happening Write(Kpx_Driver& stream, Tag tag, Payload& p) {
  const size_t size = p.Bytes().size();
  // The length field has 16 bits, so a larger payload is refused before anything is written.
  if (size > UINT16_MAX) return hap_badArgument;
  const uint8_t head[4] = {static_cast<uint8_t>(tag), static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(size),
                           static_cast<uint8_t>(size >> 8)};
  if (Kpx_Happening h = stream.WriteBlock(head, sizeof head)) return h;
  return size ? stream.WriteBlock(p.Bytes().data(), size) : hap_success;
}

// Expects a fresh Payload, because the read position is not reset here. A stream that ends early
// gives false.
bool Read(Kpx_Driver& stream, uint16_t* tag, Payload* p) {
  uint8_t head[4];
  if (stream.ReadBlock(head, sizeof head) != sizeof head) return false;
  *tag = static_cast<uint16_t>(head[0] | (head[1] << 8));
  const size_t size = head[2] | (head[3] << 8);
  p->Bytes().resize(size);
  return stream.ReadBlock(p->Bytes().data(), size) == size;
}

// The header fields that must match the restoring reporter.
struct Header {
  uint32_t version, format;
  uint16_t registers, capacity;
  uint32_t maxText, ringSize;
  uint16_t statusByte, standardEvent;
};

Header HeaderOf(const Shr_ReporterDescriptor& d) {
  // A missing status byte or standard event register is written as 0xFFFF, so it matches just a
  // reporter that lacks it too.
  return Header{static_cast<uint32_t>(Kpx_DescriptorVersion(&d.header)),
                kFormatCode,
                d.registerCount,
                d.queueCapacity,
                d.maxTextLength,
                d.ringSize,
                static_cast<uint16_t>(d.statusByte ? d.statusByte->index : 0xFFFF),
                static_cast<uint16_t>(d.standardEvent ? d.standardEvent->index : 0xFFFF)};
}

// A reaction by its place in its happening's list (saved pointers would not
// survive another run).
uint16_t OrdinalOf(const Shr_ReporterDescriptor& d, const QueueSlot& slot) {
  // Tested before the catalogue lookup, since the overflow reaction is not in the list of its
  // happening.
  if (slot.reaction == &OverflowReaction()) return kOverflowOrdinal;
  uint16_t i = 0;
  // The first reaction in the list has ordinal 0, the next 1. The happening must be in the
  // catalogue, as the entry is used without a test. A reaction that is not in the list yields the
  // list's length, which ReactionAt turns into null.
  for (const Shr_Reaction* r = FindEntry(d, slot.happening)->first; r && r != slot.reaction; r = r->next) ++i;
  return i;
}

const Shr_Reaction* ReactionAt(const Shr_ReporterDescriptor& d, Kpx_Happening h, uint16_t ordinal) {
  if (ordinal == kOverflowOrdinal) return &OverflowReaction();
  const Shr_CatalogueEntry* e = FindEntry(d, h);
  const Shr_Reaction* r = e ? e->first : nullptr;
  for (uint16_t i = 0; r && i < ordinal; ++i) r = r->next;
  // Null if the list is shorter than the ordinal or the reaction's kind lies below
  // shr_queueWithText. ReadEntry then rejects the record, so a reaction that sets an event or
  // condition bit does not get into the queue.
  return r && r->kind >= shr_queueWithText ? r : nullptr;
}

// What a restore has read so far.
struct Restored {
  // Starts as a copy of the live registers, so a register without a record keeps its values and
  // the descriptor pointers, which are not saved, stay right.
  std::vector<RegisterState> registers;
  bool queueSeen = false;
  uint16_t queueCount = 0;
  struct Entry {
    const Shr_Reaction* reaction;
    Kpx_Happening happening;
    uint16_t state;
    std::string text;
  };
  std::vector<Entry> entries;
  bool statusByteSeen = false;
  uint8_t statusByte = 0;
  uint8_t serviceRequestEnable = 0;
};

bool ReadRegister(Payload& p, Restored& out) {
  uint16_t index = 0, positive = 0, negative = 0, condition = 0, event = 0, enable = 0;
  // The index is checked against the register count before it is used below.
  if (!p.Read16(&index) || index >= out.registers.size() || !p.Read16(&positive) || !p.Read16(&negative) ||
      !p.Read16(&condition))
    return false;
  RegisterState& s = out.registers[index];
  s.positiveFilter = positive;
  s.negativeFilter = negative;
  s.condition = condition;
  // A record of 8 bytes ends after the condition, and one of 12 also holds event and enable. These
  // two are taken over together or not at all.
  if (p.Read16(&event) && p.Read16(&enable)) {  // absent for the status byte
    s.event = event;
    s.enable = enable;
  }
  return true;
}

bool ReadEntry(const Shr_ReporterDescriptor& d, Payload& p, Restored& out) {
  uint16_t happening = 0, ordinal = 0, state = 0;
  if (!p.Read16(&happening) || !p.Read16(&ordinal) || !p.Read16(&state) || state > textNoRoom) return false;
  Restored::Entry e{ReactionAt(d, static_cast<Kpx_Happening>(happening), ordinal),
                    static_cast<Kpx_Happening>(happening), state, {}};
  if (!e.reaction) return false;
  if (state == textInPlace || state == textAtStart) {
    const char* text = p.ReadText();
    // The reporter's own text limit applies here too, so a longer text fails the restore.
    if (!text || std::strlen(text) > d.maxTextLength) return false;
    e.text = text;
  }
  out.entries.push_back(std::move(e));
  // Push does not check for room, so entries beyond the queue's capacity must be refused here.
  return out.entries.size() <= d.queueCapacity;
}

bool ReadHeader(const Shr_ReporterDescriptor& d, Payload& p, uint32_t flags) {
  uint32_t saved = 0;
  Header h{};
  if (!p.Read32(&saved) || !p.Read32(&h.version) || !p.Read32(&h.format) || !p.Read16(&h.registers) ||
      !p.Read16(&h.capacity) || !p.Read32(&h.maxText) || !p.Read32(&h.ringSize) || !p.Read16(&h.statusByte) ||
      !p.Read16(&h.standardEvent))
    return false;
  const char* start = p.ReadText();
  const Header own = HeaderOf(d);
  // The saved flags must include the parts now asked for, but may hold more: a state saved with
  // flags 7 can be restored with 2. The sizes must be equal, which lets the saved queue go into
  // this reporter's buffers.
  return (saved & flags) == flags && h.version == own.version && h.format / 1000 == own.format / 1000 &&
         h.registers == own.registers && h.capacity == own.capacity && h.maxText == own.maxText &&
         h.ringSize == own.ringSize && h.statusByte == own.statusByte && h.standardEvent == own.standardEvent &&
         start && std::strcmp(start, kStartText) == 0;
}

// Reads records up to the end record; false on any damage.
bool ReadAll(const Shr_ReporterDescriptor& d, Kpx_Driver& stream, uint32_t flags, Restored& out) {
  uint16_t tag = 0;
  Payload header;
  if (!Read(stream, &tag, &header) || tag != tagHeader || !ReadHeader(d, header, flags)) return false;
  // A record whose part was not asked for, or whose tag is unknown, falls through the tests and is
  // skipped, since its payload has already been read in full.
  for (;;) {
    Payload p;
    if (!Read(stream, &tag, &p)) return false;
    const bool registers = flags & Shr_HappeningReporter::shr_stateRegisters;
    const bool queue = flags & Shr_HappeningReporter::shr_stateQueue;
    const bool statusByte = flags & Shr_HappeningReporter::shr_stateStatusByte;
    if (tag == tagEnd) {
      const char* end = p.ReadText();
      // The number of entries must agree with the count record, so a lost entry is noticed.
      // Without a count record queueCount is 0, and no entries are then accepted.
      return end && std::strcmp(end, kEndText) == 0 && (!queue || out.entries.size() == out.queueCount);
    }
    if (tag == tagRegister && registers && !ReadRegister(p, out)) return false;
    if (tag == tagQueueCount && queue && !(out.queueSeen = p.Read16(&out.queueCount))) return false;
    if (tag == tagEntry && queue && !ReadEntry(d, p, out)) return false;
    // The assignment takes the result of both reads, so statusByteSeen becomes true when the two
    // bytes are present.
    if (tag == tagStatusByte && statusByte &&
        !(out.statusByteSeen = p.Read8(&out.statusByte) && p.Read8(&out.serviceRequestEnable)))
      return false;
  }
}

// Holds the process-wide reporter lock for a scope.
class StateGuard {
 public:
  // Released by the destructor, so the early returns in SaveState and RestoreState give the lock
  // back too.
  explicit StateGuard(Kpx_OsLock* lock) : lock_(lock) { Kpx_OsLockAcquire(lock_); }
  ~StateGuard() { Kpx_OsLockRelease(lock_); }
  StateGuard(const StateGuard&) = delete;
  StateGuard& operator=(const StateGuard&) = delete;

 private:
  Kpx_OsLock* lock_;
};

}  // namespace
}  // namespace shr_impl

// Stops at the first write that fails and returns its happening. The stream is then left without
// an end record, and a restore from it is refused.
Kpx_Happening Shr_HappeningReporter::SaveState(Kpx_Driver& stream, uint32_t flags) const {
  using namespace shr_impl;
  StateGuard guard(lock_);
  const Shr_ReporterDescriptor& d = *descriptor_;
  const Header h = HeaderOf(d);
  Payload header;
  // The fields must be written in the order in which ReadHeader reads them.
  header.U32(flags);
  header.U32(h.version);
  header.U32(h.format);
  header.U16(h.registers);
  header.U16(h.capacity);
  header.U32(h.maxText);
  header.U32(h.ringSize);
  header.U16(h.statusByte);
  header.U16(h.standardEvent);
  header.Text(kStartText);
  if (Kpx_Happening r = Write(stream, tagHeader, header)) return r;
  if (flags & shr_stateRegisters) {
    for (uint16_t i = 0; i < impl_->registerCount; ++i) {
      const RegisterState& s = impl_->registers[i];
      Payload p;
      p.U16(i);
      p.U16(s.positiveFilter);
      p.U16(s.negativeFilter);
      p.U16(s.condition);
      // The stream holds the status byte, so its record leaves out event and enable; ReadRegister
      // accepts the shorter form.
      if (s.descriptor != d.statusByte) {
        p.U16(s.event);
        p.U16(s.enable);
      }
      if (Kpx_Happening r = Write(stream, tagRegister, p)) return r;
    }
  }
  if (flags & shr_stateQueue) {
    const uint16_t count = impl_->queue.Count();
    Payload c;
    c.U16(count);
    if (Kpx_Happening r = Write(stream, tagQueueCount, c)) return r;
    // Reads through At, which leaves the queue as it is, so saving does not use up errors.
    for (uint16_t i = 0; i < count; ++i) {
      const char* text = nullptr;
      const QueueSlot slot = impl_->queue.At(i, &text);
      Payload p;
      p.U16(static_cast<uint16_t>(slot.happening));
      p.U16(OrdinalOf(d, slot));
      p.U16(text ? uint16_t{textInPlace} : slot.textState);  // a wrapped text is saved whole
      if (text) p.Text(text);
      if (Kpx_Happening r = Write(stream, tagEntry, p)) return r;
    }
  }
  if (flags & shr_stateStatusByte) {
    Payload p;
    // Without a stream both bytes are saved as 0.
    p.U8(impl_->stream ? impl_->stream->ReadStatusByte() : 0);
    p.U8(impl_->stream ? impl_->stream->ReadServiceRequestEnable() : 0);
    if (Kpx_Happening r = Write(stream, tagStatusByte, p)) return r;
  }
  Payload end;
  end.Text(kEndText);
  return Write(stream, tagEnd, end);
}

Kpx_Happening Shr_HappeningReporter::RestoreState(Kpx_Driver& stream, uint32_t flags) {
  using namespace shr_impl;
  StateGuard guard(lock_);
  Restored in;
  in.registers.assign(impl_->registers, impl_->registers + impl_->registerCount);
  // The reading works on the copy in `in`, so a failure here leaves the reporter unchanged, though
  // the stream has been read up to that point.
  if (!ReadAll(*descriptor_, stream, flags, in)) return hap_badArgument;

  if (flags & shr_stateRegisters) std::copy(in.registers.begin(), in.registers.end(), impl_->registers);
  if (flags & shr_stateQueue) {
    // Emptied first, so the texts are laid out anew from the start of the ring.
    impl_->queue.Clear();
    // A lost text stays marked as lost. For the other entries noText lets Push work out the state
    // again, because the saved one describes a place in the old ring.
    for (const Restored::Entry& e : in.entries)
      impl_->queue.Push(e.reaction, e.happening, e.text.c_str(), static_cast<uint16_t>(e.state == textNoRoom ? textNoRoom : noText));
  }
  if ((flags & shr_stateStatusByte) && in.statusByteSeen && impl_->stream) {
    // Cleared before the saved bits are set, so that a bit that is on now but off in the saved
    // byte goes off.
    impl_->stream->ClearStatusBits(0xFF);
    impl_->stream->SetStatusBits(in.statusByte);
    impl_->stream->SetServiceRequestEnable(in.serviceRequestEnable);
  }
  return hap_success;
}
