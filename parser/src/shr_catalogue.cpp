// This program's reporter descriptor, built from row tables: the library's
// errors, the errors the program posts (from the error table), the standard
// event happenings and the status blocks.
#include "kpx/shr_catalogue.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "ScpiMgr/ScpiErrorTable.h"
#include "kpx/shr.h"

namespace shr_catalogue {
namespace {

// Bits 0 to 14, the same 15 bits that kBitsPerBlock counts; bit 15 stays out of the filters.
constexpr uint16_t kAllBits = 0x7fff;

// The registers: initial filters, parent and summary bit, index, enable.
extern const Shr_RegisterDescriptor kRegisters[shr_registerCount];
// These pointers lead into the table that follows, so that its rows can name other rows as
// parents. That is why the table is declared before it is defined.
constexpr const Shr_RegisterDescriptor* kStb = &kRegisters[shr_regStatusByte];
constexpr const Shr_RegisterDescriptor* kQues = &kRegisters[shr_regQuestionable];
constexpr const Shr_RegisterDescriptor* kLim = &kRegisters[shr_regLimit];
constexpr const Shr_RegisterDescriptor* kOper = &kRegisters[shr_regOperation];
// The rows must stay in the order of the shr_reg values, because the code picks a register with
// kRegisters[shr_reg...]. The fifth column repeats the row's position: the phase row is number 4
// and reports to bit 6 of the questionable register, which is row 1 and reports to bit 3 of the
// status byte.
const Shr_RegisterDescriptor kRegisters[shr_registerCount] = {
    {0, 0, nullptr, -1, 0, 0},             // status byte (held by the stream)
    {kAllBits, 0, kStb, 3, 1, 0},          // QUEStionable
    {kAllBits, 0, kQues, 1, 2, 0},         // QUEStionable:CURRent
    {kAllBits, 0, kQues, 3, 3, 0},         // QUEStionable:POWer
    {kAllBits, 0, kQues, 6, 4, 0},         // QUEStionable:PHASe
    {kAllBits, 0, kQues, 9, 5, 0},         // QUEStionable:LIMit
    {kAllBits, 0, kLim, 1, 6, 0},          // the per-mode limit registers
    {kAllBits, 0, kLim, 2, 7, 0},
    {kAllBits, 0, kLim, 3, 8, 0},
    {kAllBits, 0, kLim, 4, 9, 0},
    {kAllBits, 0, kLim, 5, 10, 0},
    {kAllBits, 0, kLim, 6, 11, 0},
    {kAllBits, 0, kLim, 7, 12, 0},
    {kAllBits, 0, kQues, 10, 13, 0},       // QUEStionable:REFerence
    {kAllBits, 0, kQues, 11, 14, 0},       // QUEStionable:MISC
    {kAllBits, 0, kQues, 13, 15, 0},       // QUEStionable:DCONverter
    {0x00ff, 0, kStb, 5, 16, 0},           // standard event status register
    {kAllBits, 0, kStb, 7, 17, 0},         // OPERation
    {kAllBits, 0, kOper, 12, 18, 0},       // OPERation:BIT12
};

// A happening of the parser library or of the generated handlers and the
// SCPI error it queues, with an explanatory text; the error's message comes
// from the error table.
struct LibraryErrorRow {
  int16_t happening;
  int16_t number;
};

// One error number may serve several happenings, as -310 does for -84 to -80. The order of the
// rows is free, since the constructor sorts the finished entries.
constexpr LibraryErrorRow kLibraryErrors[] = {
    {-88, -321}, {-84, -310}, {-83, -310}, {-82, -310}, {-81, -310}, {-80, -310}, {-78, -310}, {-67, -120},
    {-66, -272}, {-65, -104}, {-64, -100}, {-59, -114}, {-58, -123}, {-57, -224}, {-56, -310}, {-54, -105},
    {-53, -134}, {-52, -223}, {-50, -178}, {-49, -168}, {-48, -158}, {-47, -148}, {-46, -128}, {-45, -222},
    {-43, -103}, {-42, -276}, {-41, -183}, {-40, -310}, {-39, -101}, {-38, -108}, {-37, -109}, {-36, -278},
    {-35, -273}, {-34, -277}, {-33, -113}, {-32, -113}, {-31, -131}, {-30, -181}, {-28, -310}, {-27, -224},
    {-26, -171}, {-25, -171}, {-24, -170}, {-23, -124}, {-22, -150}, {-21, -151}, {-20, -121}, {-19, -101},
    {-18, -161}, {-17, -121}, {-16, -112}, {-15, -440}, {-14, -430}, {-13, -410}, {-12, -420}, {-11, -222},
    {-10, -400}, {-9, -138}, {-8, -200}, {-6, -102}, {-5, -321},
};

constexpr int16_t kParameterError = -220;  // queued with a text for shr_hapParameterErrorText

// 15 happenings per block, one per bit of the register.
struct StatusBlockRow {
  // The happening for bit 0; bit n of the register belongs to happening first + n.
  int16_t first;
  uint16_t reg;
  uint16_t kind;  // Shr_ReactionKind: set event, set or clear condition
};

// A condition takes two blocks, one that sets its bits and one that clears them. An event takes a
// single set block, so no happening here clears it.
constexpr StatusBlockRow kStatusBlocks[] = {
    {shr_hapOperationSet, shr_regOperation, shr_setCondition},
    {shr_hapOperationClear, shr_regOperation, shr_clearCondition},
    {shr_hapBit12Set, shr_regOperationBit12, shr_setCondition},
    {shr_hapBit12Clear, shr_regOperationBit12, shr_clearCondition},
    {shr_hapQuestionableEvent, shr_regQuestionable, shr_setEvent},
    {shr_hapCurrentEvent, shr_regCurrent, shr_setEvent},
    {shr_hapPowerEvent, shr_regPower, shr_setEvent},
    {shr_hapPhaseEvent, shr_regPhase, shr_setEvent},
    {shr_hapMiscEvent, shr_regMisc, shr_setEvent},
    {shr_hapReferenceEvent, shr_regReference, shr_setEvent},
    {shr_hapLimitSet, shr_regLimit, shr_setCondition},
    {shr_hapLimitClear, shr_regLimit, shr_clearCondition},
    {shr_hapDconverterEvent, shr_regDconverter, shr_setEvent},
};
constexpr int kLimitModes = 7;
// Distance between the first happenings of neighbouring modes. The set block of mode 2 starts at
// shr_hapLimitModeSet + 60 and ends at + 74.
constexpr int kLimitModeStride = 30;
// Also the width of bits_, so AddBlock's bit index stays inside the array.
constexpr int kBitsPerBlock = 15;

// Single standard-event bits.
struct EventRow {
  int16_t happening;
  uint16_t bit;
};
constexpr EventRow kStandardEvents[] = {{shr_hapOperationComplete, 0}, {shr_hapPowerOn, 7}};

int Version(const void*) { return 312; }
Kpx_Happening NoSecond(const void*) { return hap_badArgument; }

// The descriptor with the storage its pointers lead into.
class Catalogue {
 public:
  Catalogue() {
    // 13 rows and 2 * 7 mode blocks make 27 blocks, which is 405 entries.
    const size_t blocks = std::size(kStatusBlocks) + 2 * kLimitModes;
    // Must count each Add made below; the + 1 is the entry for shr_hapParameterErrorText. If an
    // Add were missing from the sum, reactions_ could grow past its reserve and move, and the
    // pointers already held by entries_ would dangle.
    const size_t count = std::size(kLibraryErrors) + scpi_errors::ProgramErrors().size() + 1 +
                         std::size(kStandardEvents) + blocks * kBitsPerBlock;
    reactions_.reserve(count);  // no reallocation: entries point into it
    entries_.reserve(count);
    for (uint16_t r = 0; r < shr_registerCount; ++r)
      for (uint16_t b = 0; b < kBitsPerBlock; ++b) bits_[r][b] = Shr_BitRef{b, &kRegisters[r]};

    // Library errors are queued with a text, while the program's own errors in the next loop use
    // the plain queue kind.
    for (const LibraryErrorRow& e : kLibraryErrors) AddError(e.happening, e.number, shr_queueWithText);
    // The program posts each of its errors as the error's code.
    for (const scpi_errors::ErrorEntry& e : scpi_errors::ProgramErrors())
      AddError(static_cast<int16_t>(scpi_errors::ScpiErrorCode(e.number)), e.number, shr_queue);
    AddError(shr_hapParameterErrorText, kParameterError, shr_queueWithText);
    for (const EventRow& e : kStandardEvents)
      Add(e.happening, {nullptr, shr_setEvent, &bits_[shr_regStandardEvent][e.bit], 0, nullptr, 0});
    for (const StatusBlockRow& b : kStatusBlocks) AddBlock(b);
    // For k = 2 the blocks act on register shr_regLimitMode0 + 2, and their happenings are shifted
    // by 60.
    for (int k = 0; k < kLimitModes; ++k) {
      const auto reg = static_cast<uint16_t>(shr_regLimitMode0 + k);
      AddBlock({static_cast<int16_t>(shr_hapLimitModeSet + kLimitModeStride * k), reg, shr_setCondition});
      AddBlock({static_cast<int16_t>(shr_hapLimitModeClear + kLimitModeStride * k), reg, shr_clearCondition});
    }

    // Taken after the last Add, when entries_ no longer changes, so the addresses stay valid.
    for (const Shr_CatalogueEntry& e : entries_) sorted_.push_back(&e);
    // Compares happenings alone, and std::sort does not keep the order of equal elements. A
    // happening therefore has to be unique across the tables; further reactions to it belong in
    // the list that starts at the entry's first.
    std::sort(sorted_.begin(), sorted_.end(),
              [](const Shr_CatalogueEntry* a, const Shr_CatalogueEntry* b) { return a->happening < b->happening; });
    for (uint16_t r = 0; r < shr_registerCount; ++r) registers_[r] = &kRegisters[r];
    // Filled last because it takes the size and address of the finished sorted_. It points into
    // this object, so it is usable for as long as the catalogue lives, and a copy of the catalogue
    // would still point into the original.
    descriptor_ = Shr_ReporterDescriptor{{Version, NoSecond},
                                         static_cast<uint16_t>(sorted_.size()),
                                         sorted_.data(),
                                         80,
                                         260,
                                         100,
                                         shr_registerCount,
                                         registers_,
                                         kStb,
                                         &kRegisters[shr_regStandardEvent],
                                         1};
  }

  const Shr_ReporterDescriptor& Descriptor() const { return descriptor_; }

 private:
  // The reaction goes in first so that the entry can take its address. This relies on the reserve
  // made in the constructor.
  void Add(int16_t happening, const Shr_Reaction& reaction) {
    reactions_.push_back(reaction);
    entries_.push_back({happening, &reactions_.back()});
  }
  // The message is looked up by the error number, not by the happening: happening -84 gets the
  // message of error -310.
  void AddError(int16_t happening, int16_t number, uint16_t kind) {
    Add(happening, {nullptr, kind, nullptr, number, scpi_errors::ErrorMessage(number), 0});
  }
  // With bit = 3, happening b.first + 3 acts on bit 3 of register b.reg.
  void AddBlock(const StatusBlockRow& b) {
    for (uint16_t bit = 0; bit < kBitsPerBlock; ++bit)
      Add(static_cast<int16_t>(b.first + bit), {nullptr, b.kind, &bits_[b.reg][bit], 0, nullptr, 0});
  }

  std::vector<Shr_Reaction> reactions_;
  std::vector<Shr_CatalogueEntry> entries_;
  std::vector<const Shr_CatalogueEntry*> sorted_;
  // One reference per register and bit, shared by the reactions that act on that bit, such as
  // those of a set and a clear block.
  Shr_BitRef bits_[shr_registerCount][kBitsPerBlock];
  const Shr_RegisterDescriptor* registers_[shr_registerCount];
  Shr_ReporterDescriptor descriptor_;
};

}  // namespace
}  // namespace shr_catalogue

// The catalogue is built on the first call and kept until the program ends. C++ makes this
// initialization happen once even when several threads call at the same time, and later calls
// return the same object.
const Shr_ReporterDescriptor& Shr_ProgramDescriptor() {
  static const shr_catalogue::Catalogue catalogue;
  return catalogue.Descriptor();
}

// Reads the constant table directly, so it does not build the catalogue. An index of
// shr_registerCount or more gives null.
const Shr_RegisterDescriptor* Shr_ProgramRegister(uint16_t index) {
  return index < shr_registerCount ? &shr_catalogue::kRegisters[index] : nullptr;
}
