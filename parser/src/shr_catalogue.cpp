// This program's reporter descriptor, built from row tables: the library's
// errors, the application's errors, the device-specific errors, the
// standard event happenings and the status blocks.
#include "kpx/shr_catalogue.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "kpx/shr.h"

namespace shr_catalogue {
namespace {

constexpr uint16_t kAllBits = 0x7fff;

// The registers: initial filters, parent and summary bit, index, enable.
extern const Shr_RegisterDescriptor kRegisters[shr_registerCount];
constexpr const Shr_RegisterDescriptor* kStb = &kRegisters[shr_regStatusByte];
constexpr const Shr_RegisterDescriptor* kQues = &kRegisters[shr_regQuestionable];
constexpr const Shr_RegisterDescriptor* kLim = &kRegisters[shr_regLimit];
constexpr const Shr_RegisterDescriptor* kOper = &kRegisters[shr_regOperation];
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

struct ErrorRow {
  int16_t happening;
  int16_t number;
  const char* text;
};

// Raised by the parser library and the generated handlers; all take an
// explanatory text.
constexpr ErrorRow kLibraryErrors[] = {
    {-88, -321, "Out of memory"},
    {-84, -310, "System error"},
    {-83, -310, "System error"},
    {-82, -310, "System error"},
    {-81, -310, "System error"},
    {-80, -310, "System error"},
    {-78, -310, "System error"},
    {-67, -120, "Numeric data error"},
    {-66, -272, "Macro execution error"},
    {-65, -104, "Data type error"},
    {-64, -100, "Command error"},
    {-59, -114, "Header suffix out of range"},
    {-58, -123, "Exponent too large"},
    {-57, -224, "Illegal parameter value"},
    {-56, -310, "System error"},
    {-54, -105, "GET not allowed"},
    {-53, -134, "Suffix too long"},
    {-52, -223, "Too much data"},
    {-50, -178, "Expression data not allowed"},
    {-49, -168, "Block data not allowed"},
    {-48, -158, "String data not allowed"},
    {-47, -148, "Character data not allowed"},
    {-46, -128, "Numeric data not allowed"},
    {-45, -222, "Data out of range"},
    {-43, -103, "Invalid separator"},
    {-42, -276, "Macro recursion error"},
    {-41, -183, "Invalid inside macro definition"},
    {-40, -310, "System error"},
    {-39, -101, "Invalid character"},
    {-38, -108, "Parameter not allowed"},
    {-37, -109, "Missing parameter"},
    {-36, -278, "Macro header not found"},
    {-35, -273, "Illegal macro label"},
    {-34, -277, "Macro redefinition not allowed"},
    {-33, -113, "Undefined header"},
    {-32, -113, "Undefined header"},
    {-31, -131, "Invalid suffix"},
    {-30, -181, "Invalid outside macro definition"},
    {-28, -310, "System error"},
    {-27, -224, "Illegal parameter value"},
    {-26, -171, "Invalid expression"},
    {-25, -171, "Invalid expression"},
    {-24, -170, "Expression error"},
    {-23, -124, "Too many digits"},
    {-22, -150, "String data error"},
    {-21, -151, "Invalid string data"},
    {-20, -121, "Invalid character in number"},
    {-19, -101, "Invalid character"},
    {-18, -161, "Invalid block data"},
    {-17, -121, "Invalid character in number"},
    {-16, -112, "Program mnemonic too long"},
    {-15, -440, "Query UNTERMINATED after indefinite response"},
    {-14, -430, "Query DEADLOCKED"},
    {-13, -410, "Query INTERRUPTED"},
    {-12, -420, "Query UNTERMINATED"},
    {-11, -222, "Data out of range"},
    {-10, -400, "Query error"},
    {-9, -138, "Suffix not allowed"},
    {-8, -200, "Execution error"},
    {-6, -102, "Syntax error"},
    {-5, -321, "Out of memory"},
};

// Posted by the application: 30000 + n for SCPI error -n; only 30005 takes
// an explanatory text.
constexpr ErrorRow kApplicationErrors[] = {
    {30108, -108, "Parameter not allowed"},    {30109, -109, "Missing parameter"},
    {30113, -113, "Undefined header"},         {30200, -200, "Execution error"},
    {30211, -211, "Trigger ignored"},          {30213, -213, "Init ignored"},
    {30220, -220, "Parameter error"},          {30222, -222, "Data out of range"},
    {30223, -223, "Too much data"},            {30224, -224, "Illegal parameter value"},
    {30256, -256, "File name not found"},      {30257, -257, "File name error"},
    {30282, -282, "Illegal program name"},     {30284, -284, "Program currently running"},
    {30286, -286, "Program runtime error"},    {30310, -310, "System error"},
};
constexpr ErrorRow kParameterErrorWithText{30005, -220, "Parameter error"};

struct DeviceRow {
  int16_t number;
  const char* text;
};

// The instrument's own errors: the happening is the number.
constexpr DeviceRow kDeviceErrors[] = {
    {20, "Marker search failed"},
    {40, "Printer error"},
    {41, "Print failed"},
    {50, "Internal test failed"},
    {51, "A21 flash ROM write error"},
    {60, "Failed to hide window"},
    {61, "Failed to hide trace"},
    {70, "Failed to read file"},
    {71, "Failed to write file"},
    {72, "Failed to copy file"},
    {73, "Failed to delete file"},
    {74, "Failed to create directory"},
    {75, "Recall failed"},
    {76, "Save failed"},
    {77, "Load VBA program failed"},
    {78, "Save VBA program failed"},
    {80, "File transfer failed"},
    {90, "Failed to stop program"},
    {91, "Failed to execute user defined key"},
    {110, "Target freq out of range"},
    {111, "No signal found"},
    {120, "AFC failed"},
    {200, "Power on test failed"},
    {210, "System PLL unlocked"},
    {211, "System PLL frequency range over"},
    {212, "System PLL Input overflow"},
    {213, "IF A/D overflow"},
    {214, "System FLL unlocked"},
    {215, "System FLL frequency range over"},
    {220, "RF freq out of range"},
    {230, "Insufficient RF Level"},
    {240, "RF level overload"},
    {250, "Insufficient IF Level"},
    {260, "IF Level Overload"},
    {270, "DC power overload"},
    {280, "DC control overload"},
    {290, "Oven Cold"},
    {311, "A4/A5 local unlocked"},
    {312, "IF not found"},
    {320, "Thermometer out of range"},
    {330, "AFC out of loop"},
    {351, "No downconverter unit connected"},
    {352, "Downconverter Oven Cold"},
    {353, "Downconverter Ref Input Level Low"},
    {354, "Downconverter IF not found"},
    {371, "Downconverter local unlocked"},
    {372, "Downconverter Ref PLL unlocked"},
    {373, "Downconverter Fan Stop"},
    {374, "Downconverter P5V power fail"},
    {375, "Downconverter test failed"},
    {503, "Set RF ATT 0dB"},
    {504, "Set RF ATT 5dB"},
    {505, "Set RF ATT 10dB"},
    {506, "Set RF ATT 15dB"},
    {507, "Set RF ATT 20dB"},
    {508, "Set RF ATT 25dB"},
    {510, "Set RF ATT 30dB"},
    {511, "Set RF ATT 35dB"},
    {550, "Marker tracking failed"},
    {560, "Incompatible recall file"},
    {570, "DC power out of limit"},
    {571, "DC control out of limit"},
    {580, "DC control output ON required in AFC"},
    {590, "Unable to find help file"},
    {591, "Failed to read help file"},
};

// 15 happenings per block, one per bit of the register.
struct StatusBlockRow {
  int16_t first;
  uint16_t reg;
  uint16_t kind;  // Shr_ReactionKind: set event, set or clear condition
};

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
constexpr int kLimitModeStride = 30;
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
    const size_t blocks = std::size(kStatusBlocks) + 2 * kLimitModes;
    const size_t count = std::size(kLibraryErrors) + std::size(kApplicationErrors) + 1 + std::size(kDeviceErrors) +
                         std::size(kStandardEvents) + blocks * kBitsPerBlock;
    reactions_.reserve(count);  // no reallocation: entries point into it
    entries_.reserve(count);
    for (uint16_t r = 0; r < shr_registerCount; ++r)
      for (uint16_t b = 0; b < kBitsPerBlock; ++b) bits_[r][b] = Shr_BitRef{b, &kRegisters[r]};

    for (const ErrorRow& e : kLibraryErrors) AddError(e, shr_queueWithText);
    for (const ErrorRow& e : kApplicationErrors) AddError(e, shr_queue);
    AddError(kParameterErrorWithText, shr_queueWithText);
    for (const DeviceRow& e : kDeviceErrors) AddError({e.number, e.number, e.text}, shr_queue);
    for (const EventRow& e : kStandardEvents)
      Add(e.happening, {nullptr, shr_setEvent, &bits_[shr_regStandardEvent][e.bit], 0, nullptr, 0});
    for (const StatusBlockRow& b : kStatusBlocks) AddBlock(b);
    for (int k = 0; k < kLimitModes; ++k) {
      const auto reg = static_cast<uint16_t>(shr_regLimitMode0 + k);
      AddBlock({static_cast<int16_t>(shr_hapLimitModeSet + kLimitModeStride * k), reg, shr_setCondition});
      AddBlock({static_cast<int16_t>(shr_hapLimitModeClear + kLimitModeStride * k), reg, shr_clearCondition});
    }

    for (const Shr_CatalogueEntry& e : entries_) sorted_.push_back(&e);
    std::sort(sorted_.begin(), sorted_.end(),
              [](const Shr_CatalogueEntry* a, const Shr_CatalogueEntry* b) { return a->happening < b->happening; });
    for (uint16_t r = 0; r < shr_registerCount; ++r) registers_[r] = &kRegisters[r];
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
  void Add(int16_t happening, const Shr_Reaction& reaction) {
    reactions_.push_back(reaction);
    entries_.push_back({happening, &reactions_.back()});
  }
  void AddError(const ErrorRow& e, uint16_t kind) { Add(e.happening, {nullptr, kind, nullptr, e.number, e.text, 0}); }
  void AddBlock(const StatusBlockRow& b) {
    for (uint16_t bit = 0; bit < kBitsPerBlock; ++bit)
      Add(static_cast<int16_t>(b.first + bit), {nullptr, b.kind, &bits_[b.reg][bit], 0, nullptr, 0});
  }

  std::vector<Shr_Reaction> reactions_;
  std::vector<Shr_CatalogueEntry> entries_;
  std::vector<const Shr_CatalogueEntry*> sorted_;
  Shr_BitRef bits_[shr_registerCount][kBitsPerBlock];
  const Shr_RegisterDescriptor* registers_[shr_registerCount];
  Shr_ReporterDescriptor descriptor_;
};

}  // namespace
}  // namespace shr_catalogue

const Shr_ReporterDescriptor& Shr_ProgramDescriptor() {
  static const shr_catalogue::Catalogue catalogue;
  return catalogue.Descriptor();
}

const Shr_RegisterDescriptor* Shr_ProgramRegister(uint16_t index) {
  return index < shr_registerCount ? &shr_catalogue::kRegisters[index] : nullptr;
}
