// The happening reporter: catalogue lookup, reactions, status registers and
// reading the error queue.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kpx/driver.h"
#include "kpx/mcat.h"
#include "kpx/memmgr.h"
#include "kpx/os.h"
#include "shr_impl.h"

namespace shr_impl {
namespace {

constexpr const char* kNoRoomText = "(Not enough room for explanatory text)";
constexpr uint8_t kRequestServiceBit = 0x40;

// Holds the process-wide reporter lock for a scope (recursive).
class Guard {
 public:
  explicit Guard(Kpx_OsLock* lock) : lock_(lock) { Kpx_OsLockAcquire(lock_); }
  ~Guard() { Kpx_OsLockRelease(lock_); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  Kpx_OsLock* lock_;
};

// Splits the reaction kinds in two: these four queue an error, and Apply treats the others as
// register changes.
bool IsErrorKind(uint16_t kind) {
  return kind == shr_queueWithText || kind == shr_queue || kind == shr_queueCatalogueWithText ||
         kind == shr_queueCatalogue;
}

bool TakesText(uint16_t kind) { return kind == shr_queueWithText || kind == shr_queueCatalogueWithText; }

// The standard event status bit that an error of SCPI number c sets, or -1.
int StandardEventBit(int c) {
  // The tests run downwards, so each needs just its lower limit. For -113 the test against -99
  // fails and the one against -199 holds, which gives bit 5. Numbers from 0 to -99 set no bit, and
  // those below -899 give bit 1.
  if (c > 0) return 3;
  if (c >= -99) return -1;
  if (c >= -199) return 5;
  if (c >= -299) return 4;
  if (c >= -399) return 3;
  if (c >= -499) return 2;
  if (c >= -599) return 7;
  if (c >= -699) return 6;
  if (c >= -799) return 1;
  if (c >= -899) return 0;
  return 1;
}

// Appends `more` to the text of `size` bytes, as far as it fits.
void Append(char* text, size_t size, size_t* used, const char* more) {
  // Needs a size of at least 1 and *used of at most size - 1, or the unsigned subtraction wraps.
  // With size 8 and 5 bytes used, room is 2, which leaves the last byte for the terminator.
  const size_t room = size - 1 - *used;
  const size_t n = std::min(room, std::strlen(more));
  std::memcpy(text + *used, more, n);
  *used += n;
  text[*used] = '\0';
}

}  // namespace

// The status-register rules, on the reporter's state.
class Registers {
 public:
  Registers(Shr_HappeningReporter::Impl& impl, const Shr_ReporterDescriptor& d) : impl_(impl), d_(d) {}

  // The index finds the cell, and comparing the descriptor makes sure that the register belongs to
  // this reporter. For a null or foreign register the setters below do nothing, and the public
  // methods answer hap_badArgument.
  RegisterState* StateOf(const Shr_RegisterDescriptor* reg) const {
    if (!reg || reg->index >= impl_.registerCount) return nullptr;
    RegisterState& s = impl_.registers[reg->index];
    return s.descriptor == reg ? &s : nullptr;
  }
  // The value of the status byte is kept by the stream, not in the register table, so condition,
  // event and enable accesses take another path for it.
  bool IsStatusByte(const Shr_RegisterDescriptor* reg) const { return d_.hasStatusByte && reg == d_.statusByte; }

  void SetCondition(const Shr_RegisterDescriptor* reg, uint16_t bits) {
    if (IsStatusByte(reg)) {
      if (impl_.stream) impl_.stream->SetStatusBits(static_cast<uint8_t>(bits));
      return;
    }
    RegisterState* s = StateOf(reg);
    if (!s) return;
    // Worked out before the condition changes, or no bit would look new. With condition 0x01, bits
    // 0x03 and filter 0xFF, rising is 0x02: bit 0 was set already and latches no second event.
    const uint16_t rising = s->positiveFilter & ~s->condition & bits;
    if (rising) {
      s->event |= rising;
      Propagate(*s);
    }
    s->condition |= bits;
  }

  void ClearCondition(const Shr_RegisterDescriptor* reg, uint16_t bits) {
    if (IsStatusByte(reg)) {
      if (impl_.stream) impl_.stream->ClearStatusBits(static_cast<uint8_t>(bits));
      return;
    }
    RegisterState* s = StateOf(reg);
    if (!s) return;
    const uint16_t falling = s->negativeFilter & s->condition & bits;
    if (falling) {
      s->event |= falling;
      Propagate(*s);
    }
    s->condition &= static_cast<uint16_t>(~bits);
  }

  // Latches the bits whatever the filters and the condition say. The status byte has no event part
  // here, so its bits are set directly.
  void SetEvent(const Shr_RegisterDescriptor* reg, uint16_t bits) {
    if (IsStatusByte(reg)) return SetCondition(reg, bits);
    RegisterState* s = StateOf(reg);
    if (!s) return;
    s->event |= bits;
    Propagate(*s);
  }

  // The register's summary bit in its parent follows its enabled events.
  void Propagate(const RegisterState& s) {
    const Shr_RegisterDescriptor* d = s.descriptor;
    // One place where the climb ends. Propagate and the two condition methods call each other up
    // the parent chain, so that chain must not lead back to itself.
    if (!d->parent || d->parentBit < 0) return;
    const auto bit = static_cast<uint16_t>(1u << d->parentBit);
    // The summary reaches the parent as a condition bit, so the parent's own filters decide
    // whether it latches an event there and climbs further. With parentBit 5 the bit is 0x20.
    if (s.event & s.enable)
      SetCondition(d->parent, bit);
    else
      ClearCondition(d->parent, bit);
  }

 private:
  Shr_HappeningReporter::Impl& impl_;
  const Shr_ReporterDescriptor& d_;
};

const Shr_CatalogueEntry* FindEntry(const Shr_ReporterDescriptor& d, Kpx_Happening h) {
  const Shr_CatalogueEntry* const* begin = d.entries;
  const Shr_CatalogueEntry* const* end = d.entries + d.entryCount;
  // The binary search needs the entries sorted by rising happening number.
  const auto* at = std::lower_bound(begin, end, h, [](const Shr_CatalogueEntry* e, Kpx_Happening v) {
    return e->happening < v;
  });
  return at != end && (*at)->happening == h ? *at : nullptr;
}

// The first queueing reaction in list order speaks for the happening in TextOf, ScpiNumberOf and
// IsCommandError; register reactions before it are passed over.
const Shr_Reaction* FirstError(const Shr_ReporterDescriptor& d, Kpx_Happening h) {
  const Shr_CatalogueEntry* e = FindEntry(d, h);
  for (const Shr_Reaction* r = e ? e->first : nullptr; r; r = r->next)
    if (IsErrorKind(r->kind)) return r;
  return nullptr;
}

const char* ReactionText(const Shr_Reaction& r, const Mcat_Catalogue* mcat) {
  // These kinds hold a message number instead of a text, so without a connected catalogue the
  // result is null.
  if (r.kind == shr_queueCatalogueWithText || r.kind == shr_queueCatalogue) return mcat ? mcat->Text(r.message) : nullptr;
  return r.text;
}

}  // namespace shr_impl

using shr_impl::Guard;
using shr_impl::Registers;

// ---- Creation -------------------------------------------------------------------

Shr_HappeningReporter::Shr_HappeningReporter(Kpx_MemMgr& mm, const Shr_ReporterDescriptor* descriptor,
                                             Kpx_OsLock* lock, Impl* impl)
    : mm_(mm), descriptor_(descriptor), lock_(lock), impl_(impl) {}

Kpx_Ptr<Shr_HappeningReporter> Shr_HappeningReporter::Create(Kpx_MemMgr& mm, const Shr_ReporterDescriptor* d) {
  // The queue gets one slot more than its capacity, and with a capacity of 65535 that sum would no
  // longer fit in 16 bits.
  if (!d || !Kpx_VersionAccepted(312, Kpx_DescriptorVersion(&d->header)) || d->queueCapacity == 0 ||
      d->queueCapacity == UINT16_MAX)
    return nullptr;
  Kpx_OsLock* lock = Kpx_OsLockCreate("shrLk");
  Impl* impl = Kpx_New<Impl>(mm);
  auto* slots = static_cast<shr_impl::QueueSlot*>(mm.AllocateArray(d->queueCapacity + 1u, sizeof(shr_impl::QueueSlot)));
  // One block for two areas: the format buffer with its terminator, then the ring handed to the
  // queue. With maxTextLength 255 and ringSize 1024 it has 1280 bytes and the ring starts at
  // offset 256. Destroy frees both through impl_->format.
  auto* text = static_cast<char*>(mm.Allocate(size_t{d->maxTextLength} + 1 + d->ringSize));
  auto* registers = static_cast<shr_impl::RegisterState*>(
      mm.AllocateArray(d->registerCount ? d->registerCount : 1, sizeof(shr_impl::RegisterState)));
  Shr_HappeningReporter* reporter =
      lock && impl && slots && text && registers ? Kpx_New<Shr_HappeningReporter>(mm, mm, d, lock, impl) : nullptr;
  // Every piece is requested before this one test, so a single path gives back whatever was
  // obtained.
  if (!reporter) {
    mm.Free(registers);
    mm.Free(text);
    mm.Free(slots);
    Kpx_Free(mm, impl);
    Kpx_OsLockClose(lock);
    return nullptr;
  }
  impl->slots = slots;
  impl->format = text;
  impl->queue.Attach(slots, d->queueCapacity, text + d->maxTextLength + 1, d->ringSize);
  impl->registers = registers;
  impl->registerCount = d->registerCount;
  for (uint16_t i = 0; i < d->registerCount; ++i) {
    // Place i in this table must equal the descriptor's own index, or StateOf won't find the
    // register. Condition and event start at 0; filters and enable mask come from the descriptor.
    const Shr_RegisterDescriptor* r = d->registers[i];
    registers[i] = shr_impl::RegisterState{0, r->positiveFilter, r->negativeFilter, r->enable, 0, r};
  }
  return Kpx_Ptr<Shr_HappeningReporter>(reporter);
}

// Takes no lock and closes the one the other methods use, so other threads must be done with the
// reporter before this call.
void Shr_HappeningReporter::Destroy() {
  Kpx_MemMgr& mm = mm_;
  mm.Free(impl_->registers);
  mm.Free(impl_->format);
  mm.Free(impl_->slots);
  Kpx_Free(mm, impl_);
  Kpx_OsLockClose(lock_);
  this->~Shr_HappeningReporter();
  Kpx_Release(mm, this);
}

// ---- Ports ------------------------------------------------------------------------

Kpx_Happening Shr_HappeningReporter::Connect(std::string_view name, Kpx_Module* handle) {
  Guard guard(lock_);
  if (name == "stream") {
    // A null handle disconnects the port. A handle of another kind is refused, and the old
    // connection stays.
    auto* stream = dynamic_cast<Kpx_Driver*>(handle);
    if (handle && !stream) return hap_badArgument;
    impl_->stream = stream;
    return hap_success;
  }
  if (name == "mcat") {
    auto* mcat = dynamic_cast<Mcat_Catalogue*>(handle);
    if (handle && !mcat) return hap_badArgument;
    impl_->mcat = mcat;
    return hap_success;
  }
  return hap_badArgument;
}

Kpx_Module* Shr_HappeningReporter::Get(std::string_view name) const {
  Guard guard(lock_);
  if (name == "stream") return impl_->stream;
  if (name == "mcat") return impl_->mcat;
  return nullptr;
}

Kpx_Happening Shr_HappeningReporter::RegisterFunction(std::string_view name, ErrorNotify function, void* user) {
  if (name != "errorNotify") return hap_badArgument;
  Guard guard(lock_);
  // The pair changes under the lock, so a report on another thread can't combine the new function
  // with the old user pointer.
  impl_->notify = function;
  impl_->notifyUser = user;
  return hap_success;
}

// ---- Reporting ----------------------------------------------------------------------

namespace shr_impl {

// Carries out every reaction of a happening; `text` goes with the errors
// that take one. Called with the lock held.
void Apply(Shr_HappeningReporter& self, Shr_HappeningReporter::Impl& impl, const Shr_ReporterDescriptor& d,
           Kpx_Happening h, const char* text, Shr_HappeningReporter::ErrorNotify notify) {
  const Shr_CatalogueEntry* entry = FindEntry(d, h);
  // A happening that isn't in the catalogue has no effect at all: no queue entry, no status bit,
  // no notification.
  if (!entry) return;
  Registers regs(impl, d);
  for (const Shr_Reaction* r = entry->first; r; r = r->next) {
    if (!IsErrorKind(r->kind)) {
      if (!r->bit) continue;
      const auto bit = static_cast<uint16_t>(1u << r->bit->bit);
      if (r->kind == shr_setEvent) regs.SetEvent(r->bit->reg, bit);
      if (r->kind == shr_setCondition) regs.SetCondition(r->bit->reg, bit);
      if (r->kind == shr_clearCondition) regs.ClearCondition(r->bit->reg, bit);
      continue;
    }
    // Queue the error: the last free place takes the overflow entry, a full
    // queue loses it; the status bits and the notification happen anyway.
    ErrorQueue& q = impl.queue;
    // With a capacity of 10, counts 0 to 8 take the error itself, count 9 takes the overflow
    // entry, which keeps this happening but no text, and at 10 nothing is pushed.
    const uint16_t n = q.Count();
    if (n + 1 == q.Capacity())
      q.Push(&OverflowReaction(), h, nullptr);
    else if (n < q.Capacity())
      q.Push(r, h, TakesText(r->kind) ? text : nullptr);
    // Taken from the error's own number, even when the overflow entry was queued in its place.
    const int bit = StandardEventBit(r->number);
    if (bit >= 0) regs.SetEvent(d.standardEvent, static_cast<uint16_t>(1u << bit));
    if (impl.stream) impl.stream->SetStatusBits(shr_stbErrorQueue);
    // Runs with the lock held, once for each queueing reaction. As the lock is recursive, the
    // callback may use the reporter on this thread, but it must not wait for another thread that
    // needs the lock.
    if (notify) notify(&self, h, impl.notifyUser);
  }
}

}  // namespace shr_impl

bool Shr_HappeningReporter::Report(Kpx_Happening happening) {
  Guard guard(lock_);
  shr_impl::Apply(*this, *impl_, *descriptor_, happening, nullptr, impl_->notify);
  return false;
}

bool Shr_HappeningReporter::ReportTextV(Kpx_Happening happening, const char* format, va_list args) {
  if (!format) return true;
  // Covers the formatting as well as Apply, because all reports share the one format buffer.
  Guard guard(lock_);
  // A text longer than the maximum is cut to it (vsnprintf stops there); the
  // texts of the errors already queued stay.
  const int n = std::vsnprintf(impl_->format, size_t{descriptor_->maxTextLength} + 1, format, args);
  // vsnprintf returns the full length wanted: with a maximum of 255, a result of 300 means cut and
  // 255 means whole. After a negative result the happening is still reported, with an empty text.
  const bool cut = n < 0 || static_cast<uint32_t>(n) > descriptor_->maxTextLength;
  if (n < 0) impl_->format[0] = '\0';
  shr_impl::Apply(*this, *impl_, *descriptor_, happening, impl_->format, impl_->notify);
  return cut;
}

bool Shr_HappeningReporter::ReportCatalogueV(Kpx_Happening happening, int message, va_list args) {
  if (!impl_->mcat) return Report(happening);
  return ReportTextV(happening, impl_->mcat->Text(message), args);
}

// ---- Catalogue questions ---------------------------------------------------------------

const char* Shr_HappeningReporter::TextOf(Kpx_Happening happening) const {
  if (happening == 0) return "No error";
  const Shr_Reaction* r = shr_impl::FirstError(*descriptor_, happening);
  return r ? shr_impl::ReactionText(*r, impl_->mcat) : nullptr;
}

int16_t Shr_HappeningReporter::ScpiNumberOf(Kpx_Happening happening) const {
  const Shr_Reaction* r = shr_impl::FirstError(*descriptor_, happening);
  return r ? r->number : 0;
}

bool Shr_HappeningReporter::IsCommandError(Kpx_Happening happening) const {
  if (happening >= 0) return false;
  const Shr_Reaction* r = shr_impl::FirstError(*descriptor_, happening);
  return r && r->number <= -100 && r->number >= -199;
}

bool Shr_HappeningReporter::ConditionOf(Kpx_Happening happening) const {
  Guard guard(lock_);
  const Shr_CatalogueEntry* e = shr_impl::FindEntry(*descriptor_, happening);
  Registers regs(*impl_, *descriptor_);
  for (const Shr_Reaction* r = e ? e->first : nullptr; r; r = r->next) {
    if ((r->kind != shr_setCondition && r->kind != shr_clearCondition) || !r->bit) continue;
    const shr_impl::RegisterState* s = regs.StateOf(r->bit->reg);
    if (!s) return false;
    const bool set = (s->condition >> r->bit->bit) & 1u;
    // The first condition reaction decides, and for a clearing one the answer is turned round. If
    // the happening clears bit 4 and the condition is 0x10, the bit is still set and the result is
    // false.
    return r->kind == shr_setCondition ? set : !set;
  }
  return false;
}

// ---- The error queue --------------------------------------------------------------------

void Shr_HappeningReporter::NextError(size_t size, int16_t* number, char* text, Kpx_Happening* happening) {
  Guard guard(lock_);
  size_t used = 0;
  if (text && size) text[0] = '\0';
  shr_impl::ErrorQueue& q = impl_->queue;
  if (q.Count() == 0) {
    if (number) *number = 0;
    if (happening) *happening = 0;
    if (text && size) shr_impl::Append(text, size, &used, "No error");
    return;
  }
  const char* explanation = nullptr;
  // The error leaves the queue even when the caller gave no text buffer, so its text can't be
  // fetched by a later call.
  const shr_impl::QueueSlot slot = q.Pop(&explanation);
  if (number) *number = slot.reaction->number;
  if (happening) *happening = slot.happening;
  if (text && size) {
    const char* own = shr_impl::ReactionText(*slot.reaction, impl_->mcat);
    shr_impl::Append(text, size, &used, own ? own : "");
    // A reaction text "A" with explanation "B" gives "A;B". If the explanation found no room when
    // the error was queued, the fixed note stands in for it.
    if (explanation || slot.textState == shr_impl::textNoRoom) {
      shr_impl::Append(text, size, &used, ";");
      shr_impl::Append(text, size, &used, explanation ? explanation : shr_impl::kNoRoomText);
    }
  }
  // Apply raises the stream's queue bit with each error, and it falls once the last entry has been
  // read. Happening 0 tells the callback that the queue is now empty.
  if (q.Count() == 0) {
    if (impl_->notify) impl_->notify(this, 0, impl_->notifyUser);
    if (impl_->stream) impl_->stream->ClearStatusBits(shr_stbErrorQueue);
  }
}

uint16_t Shr_HappeningReporter::ErrorCount() const {
  Guard guard(lock_);
  return impl_->queue.Count();
}

void Shr_HappeningReporter::ClearStatus() {
  Guard guard(lock_);
  if (impl_->queue.Count() > 0) {
    impl_->queue.Clear();
    if (impl_->notify) impl_->notify(this, 0, impl_->notifyUser);
    if (impl_->stream) impl_->stream->ClearStatusBits(shr_stbErrorQueue);
  }
  Registers regs(*impl_, *descriptor_);
  // Only events are cleared; conditions, filters and enable masks stay. Going down matters because
  // a falling summary bit can latch an event in the parent through its negative filter, and a
  // parent that the loop reaches later is then cleared as well.
  for (uint16_t i = impl_->registerCount; i-- > 1;) {
    shr_impl::RegisterState& s = impl_->registers[i];
    if (regs.IsStatusByte(s.descriptor)) continue;
    s.event = 0;
    regs.Propagate(s);
  }
}

// ---- Registers ----------------------------------------------------------------------------

Kpx_Happening Shr_HappeningReporter::SetEnable(const Shr_RegisterDescriptor* reg, uint16_t mask) {
  Guard guard(lock_);
  Registers regs(*impl_, *descriptor_);
  shr_impl::RegisterState* s = regs.StateOf(reg);
  if (!s) return hap_badArgument;
  if (regs.IsStatusByte(reg)) {
    // The stream gets eight bits without the request service bit, so a mask of 0x1FF goes out as
    // 0xBF.
    if (impl_->stream)
      impl_->stream->SetServiceRequestEnable(static_cast<uint8_t>(mask & 0xFF & ~shr_impl::kRequestServiceBit));
    return hap_success;
  }
  s->enable = mask;
  // Events latched earlier count at once: with event 0x04 waiting, enabling 0x04 raises the
  // summary bit now, and taking it away again drops the bit.
  regs.Propagate(*s);
  return hap_success;
}

Kpx_Happening Shr_HappeningReporter::GetEnable(const Shr_RegisterDescriptor* reg, uint16_t* mask) const {
  Guard guard(lock_);  // reads too: another thread may be reporting
  Registers regs(*impl_, *descriptor_);
  const shr_impl::RegisterState* s = regs.StateOf(reg);
  if (!s || !mask) return hap_badArgument;
  // Asked from the stream, since SetEnable stores nothing in s for the status byte. Without a
  // stream the answer is 0.
  if (regs.IsStatusByte(reg))
    *mask = impl_->stream ? impl_->stream->ReadServiceRequestEnable() : 0;
  else
    *mask = s->enable;
  return hap_success;
}

Kpx_Happening Shr_HappeningReporter::GetCondition(const Shr_RegisterDescriptor* reg, uint16_t* condition) const {
  Guard guard(lock_);
  Registers regs(*impl_, *descriptor_);
  const shr_impl::RegisterState* s = regs.StateOf(reg);
  if (!s || !condition) return hap_badArgument;
  if (regs.IsStatusByte(reg))
    *condition = impl_->stream ? impl_->stream->ReadStatusByte() : 0;
  else
    *condition = s->condition;
  return hap_success;
}

Kpx_Happening Shr_HappeningReporter::ReadEvent(const Shr_RegisterDescriptor* reg, uint16_t* event) {
  Guard guard(lock_);
  Registers regs(*impl_, *descriptor_);
  shr_impl::RegisterState* s = regs.StateOf(reg);
  if (!s || !event) return hap_badArgument;
  if (regs.IsStatusByte(reg)) {
    *event = impl_->stream ? impl_->stream->ReadStatusByte() : 0;
    return hap_success;
  }
  *event = s->event;
  // Reading empties the register, so the value is copied out first. With no event left, Propagate
  // drops the summary bit in the parent.
  s->event = 0;
  regs.Propagate(*s);
  return hap_success;
}

Kpx_Happening Shr_HappeningReporter::SetPositiveFilter(const Shr_RegisterDescriptor* reg, uint16_t mask) {
  Guard guard(lock_);
  shr_impl::RegisterState* s = Registers(*impl_, *descriptor_).StateOf(reg);
  if (!s) return hap_badArgument;
  // Counts for later rising bits in SetCondition. Events already latched stay, so there is nothing
  // to propagate.
  s->positiveFilter = mask;
  return hap_success;
}

Kpx_Happening Shr_HappeningReporter::GetPositiveFilter(const Shr_RegisterDescriptor* reg, uint16_t* mask) const {
  Guard guard(lock_);
  const shr_impl::RegisterState* s = Registers(*impl_, *descriptor_).StateOf(reg);
  if (!s || !mask) return hap_badArgument;
  *mask = s->positiveFilter;
  return hap_success;
}

Kpx_Happening Shr_HappeningReporter::SetNegativeFilter(const Shr_RegisterDescriptor* reg, uint16_t mask) {
  Guard guard(lock_);
  shr_impl::RegisterState* s = Registers(*impl_, *descriptor_).StateOf(reg);
  if (!s) return hap_badArgument;
  // Used by ClearCondition for later falling bits; with a mask of 0 they latch no events.
  s->negativeFilter = mask;
  return hap_success;
}

Kpx_Happening Shr_HappeningReporter::GetNegativeFilter(const Shr_RegisterDescriptor* reg, uint16_t* mask) const {
  Guard guard(lock_);
  const shr_impl::RegisterState* s = Registers(*impl_, *descriptor_).StateOf(reg);
  if (!s || !mask) return hap_badArgument;
  *mask = s->negativeFilter;
  return hap_success;
}
