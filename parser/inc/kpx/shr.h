#pragma once
// The happening reporter ("shr Rev 3.12"): the error queue and the status
// registers of one session. Every happening reported to it is looked up in
// a catalogue (a generated reporter descriptor) and its reactions are
// carried out: queue an SCPI error with its number and text, set an event
// bit, or set or clear a condition bit of a status register. The reporter
// keeps the IEEE 488.2 standard event status register and the summary bits
// of the status byte consistent; the status byte itself and the service
// request enable are held by the driver connected as "stream".
//
// Registers are named by their descriptors (kpx/shr_catalogue.h lists this
// program's); an operation given a register that is not one of this
// reporter's descriptor answers -78.
//
// Ports: "stream" (Kpx_Driver: status byte and service request enable) and
// "mcat" (Mcat_Catalogue: texts of catalogue reactions); other names -78.
// Function: "errorNotify", called after every queued error with its
// happening and with 0 when the queue has been emptied.
//
// Thread: any thread. All reporters share one recursive process-wide lock
// "shrLk" around every operation on their state (register reads as well,
// so that a read never races a report on another thread); errorNotify and
// the stream's status-byte operations run with it held.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kpx/reporter.h"

class Kpx_Driver;
class Kpx_MemMgr;
class Mcat_Catalogue;
struct Kpx_OsLock;
struct Shr_RegisterDescriptor;

// ---- The reporter descriptor (generated, read-only) ---------------------------

struct Shr_RegisterDescriptor {
  uint16_t positiveFilter;  // initial transition filters
  uint16_t negativeFilter;
  const Shr_RegisterDescriptor* parent;  // null for the status byte
  int16_t parentBit;                     // summary bit in the parent, -1 none
  uint16_t index;
  uint16_t enable;  // initial enable mask
};

struct Shr_BitRef {
  uint16_t bit;
  const Shr_RegisterDescriptor* reg;
};

enum Shr_ReactionKind : uint16_t {
  shr_setEvent = 0,
  shr_setCondition = 1,
  shr_clearCondition = 2,
  shr_queueWithText = 3,
  shr_queue = 5,
  shr_queueCatalogueWithText = 6,  // text: message `message` of "mcat"
  shr_queueCatalogue = 7,
};

struct Shr_Reaction {
  const Shr_Reaction* next;  // the happening's next reaction, or null
  uint16_t kind;             // Shr_ReactionKind
  const Shr_BitRef* bit;     // kinds 0 to 2
  int16_t number;            // kinds 3 to 7: the SCPI error number
  const char* text;          // kinds 3 and 5
  int32_t message;           // kinds 6 and 7
};

struct Shr_CatalogueEntry {
  int16_t happening;
  const Shr_Reaction* first;
};

struct Shr_ReporterDescriptor {
  Kpx_DescriptorHeader header;  // version 312 for this reporter
  uint16_t entryCount;
  const Shr_CatalogueEntry* const* entries;  // ascending by happening
  uint32_t maxTextLength;                    // explanatory texts, characters
  uint32_t ringSize;                         // bytes for the queued texts
  uint16_t queueCapacity;
  uint16_t registerCount;
  const Shr_RegisterDescriptor* const* registers;  // by index
  const Shr_RegisterDescriptor* statusByte;
  const Shr_RegisterDescriptor* standardEvent;
  uint16_t hasStatusByte;
};

// ---- The reporter -------------------------------------------------------------------

// Status byte bits the reporter sets and clears in the stream.
inline constexpr uint8_t shr_stbErrorQueue = 0x04;  // bit 2: error queue not empty

class Shr_HappeningReporter final : public Shr_Reporter {
 public:
  using ErrorNotify = void (*)(Shr_HappeningReporter* reporter, Kpx_Happening happening, void* user);

  // Save and restore: what is written and required.
  enum StateFlags : uint32_t { shr_stateRegisters = 1, shr_stateQueue = 2, shr_stateStatusByte = 4 };

  // Null without memory, without the lock, or for a descriptor whose major
  // version is not that of 3.12.
  static Kpx_Ptr<Shr_HappeningReporter> Create(Kpx_MemMgr& mm, const Shr_ReporterDescriptor* descriptor);

  int Version() const override { return 312; }
  void Destroy() override;

  // Carries out the happening's reactions; a happening not in the catalogue
  // has no effect. Returns false.
  bool Report(Kpx_Happening happening) override;
  // As Report, with an explanatory text formatted from `format` for the
  // reactions that take one. A text longer than the descriptor's maximum is
  // cut to it; true then, and true without a format (nothing is reported).
  bool ReportTextV(Kpx_Happening happening, const char* format, va_list args) override;
  // The format is message `message` of "mcat"; without "mcat" as Report.
  bool ReportCatalogueV(Kpx_Happening happening, int message, va_list args) override;

  // "No error" for 0; the text of the happening's first error reaction;
  // null when it has none (or its text lies in a missing "mcat").
  const char* TextOf(Kpx_Happening happening) const;
  // The SCPI number of the first error reaction, else 0.
  int16_t ScpiNumberOf(Kpx_Happening happening) const;
  bool IsCommandError(Kpx_Happening happening) const override;

  // Takes the oldest error: its number, its text with ";" and the
  // explanatory text appended, cut to size - 1 characters, and the
  // happening that queued it. An empty queue gives 0, "No error" and 0.
  void NextError(size_t size, int16_t* number, char* text, Kpx_Happening* happening = nullptr);
  uint16_t ErrorCount() const;

  // For a happening whose reaction sets (clears) a condition bit: true when
  // that bit is set (clear) now; false for any other happening.
  bool ConditionOf(Kpx_Happening happening) const;

  // Register access. For the status byte, the enable is the stream's
  // service request enable (bit 6 left out) and the event and condition are
  // the stream's status byte. Reading the event register clears it.
  Kpx_Happening SetEnable(const Shr_RegisterDescriptor* reg, uint16_t mask);
  Kpx_Happening GetEnable(const Shr_RegisterDescriptor* reg, uint16_t* mask) const;
  Kpx_Happening GetCondition(const Shr_RegisterDescriptor* reg, uint16_t* condition) const;
  Kpx_Happening ReadEvent(const Shr_RegisterDescriptor* reg, uint16_t* event);
  Kpx_Happening SetPositiveFilter(const Shr_RegisterDescriptor* reg, uint16_t mask);
  Kpx_Happening GetPositiveFilter(const Shr_RegisterDescriptor* reg, uint16_t* mask) const;
  Kpx_Happening SetNegativeFilter(const Shr_RegisterDescriptor* reg, uint16_t mask);
  Kpx_Happening GetNegativeFilter(const Shr_RegisterDescriptor* reg, uint16_t* mask) const;

  // Empties the error queue and reads (clears) every event register;
  // conditions, filters and enables stay.
  void ClearStatus();

  Kpx_Happening Connect(std::string_view name, Kpx_Module* handle) override;
  Kpx_Module* Get(std::string_view name) const override;
  // "errorNotify"; other names -78.
  Kpx_Happening RegisterFunction(std::string_view name, ErrorNotify function, void* user);

  // Writes the chosen parts of the state as tagged records; restores them,
  // all or nothing: -78 when the records were not written by a reporter of
  // this descriptor, lack a requested part or are damaged.
  Kpx_Happening SaveState(Kpx_Driver& stream, uint32_t flags) const;
  Kpx_Happening RestoreState(Kpx_Driver& stream, uint32_t flags);

  const Shr_ReporterDescriptor* Descriptor() const { return descriptor_; }

  struct Impl;
  Shr_HappeningReporter(Kpx_MemMgr& mm, const Shr_ReporterDescriptor* descriptor, Kpx_OsLock* lock, Impl* impl);

 private:
  ~Shr_HappeningReporter() override = default;

  Kpx_MemMgr& mm_;
  const Shr_ReporterDescriptor* descriptor_;
  Kpx_OsLock* lock_;
  Impl* impl_;
};
