/*
 * Serves simulated boards to a program through reference-counted interface objects. Apart from
 * their count, these objects hold only a shared SimBoard and forward to it, so what is written
 * through one is seen through the others. A register access is checked against the slots and the
 * refusal list, then the slot's model, if there is one, shapes the answer or follows the write.
 * The program's calls and the test's setters meet at one mutex, while the helpers that derive
 * signals from the slots, such as Carrier and LoFrequency, take no lock and rely on their caller.
 */
#include "anapci/sim/anapci_sim.h"

#include "anapci/sim/a3_model.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "anapci/sim/a4_model.h"
#include "anapci/sim/a1a2a6_models.h"
#include "anapci/sim/io24_sim.h"

namespace AnapciSim {
namespace {

// The A3 host FPGA's data register carries configuration bit i in register
// bit kA3DataBits[i].
constexpr int kA3DataBits[8] = {15, 12, 11, 9, 7, 4, 3, 1};

uint8_t DecodeLowByte(uint16_t value) { return static_cast<uint8_t>(value & 0xff); }

// Gathers the scattered bits into one byte: 0x8000 gives 0x01, 0x0002 gives 0x80. Register bits
// outside the table are ignored.
uint8_t DecodeA3Byte(uint16_t value) {
  uint8_t byte = 0;
  for (int i = 0; i < 8; ++i)
    if (value & (1u << kA3DataBits[i])) byte = static_cast<uint8_t>(byte | (1u << i));
  return byte;
}

// Reference counting shared by the three objects; the last release deletes.
template <class Interface>
class Counted : public Interface {
 public:
  unsigned long AddRef() override { return ++refs_; }
  // The count starts at one, which belongs to whoever created the object. The result is kept in a
  // local because the members are gone after the delete.
  unsigned long Release() override {
    const unsigned long left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<unsigned long> refs_{1};
};

// Each object shares ownership of the SimBoard, so the board outlives the server for as long as a
// program still holds an object.
class SimBoardObject final : public Counted<IAnapciBoard> {
 public:
  explicit SimBoardObject(std::shared_ptr<SimBoard> board) : board_(std::move(board)) {}
  HRESULT Open(long /*reserved*/) override { return board_->Open(); }

 private:
  std::shared_ptr<SimBoard> board_;
};

// The DSP object: the command execution, status, flags and mailbox of the
// simulated DSP. What a board without these parts lacks (identification
// block, power button, trigger output, interrupts, DMA event) answers
// E_NOTIMPL as the interface's defaults do.
class SimDspObject final : public Counted<IAnapciDsp> {
 public:
  explicit SimDspObject(std::shared_ptr<SimBoard> board) : board_(std::move(board)) {}
  // The object is bound to its SimBoard from construction, so attaching only checks the pointer
  // and keeps nothing.
  HRESULT AttachBoard(IAnapciBoard* board, long /*reserved*/) override { return board ? S_OK : E_POINTER; }
  HRESULT SetDataFolder(const wchar_t* /*folder*/) override { return S_OK; }
  HRESULT ReadIdBlock(uint8_t (&/*block*/)[kAnapciIdBlockSize]) override { return E_NOTIMPL; }
  HRESULT ArmPowerButton() override { return E_NOTIMPL; }
  HRESULT SetTrigOutLevel(long /*level*/) override { return E_NOTIMPL; }
  HRESULT SetTrigOutPolarity(bool /*positive*/) override { return E_NOTIMPL; }

  // The command's arguments are dropped, since the simulated board fails every command alike.
  HRESULT Execute(uint32_t, uint32_t, uint32_t, uint8_t, int32_t*) override { return board_->Execute(); }
  HRESULT ExecuteEx(uint32_t, uint32_t, const int32_t*, uint32_t, uint8_t, int32_t*, int32_t*) override {
    return board_->Execute();
  }
  HRESULT ReadResultWords(uint32_t first, uint32_t count, int32_t* dst) override {
    return board_->ReadResultWords(first, count, dst);
  }
  HRESULT GetStatus(uint32_t* high, uint32_t* low) override { return board_->GetStatus(high, low); }
  HRESULT GetEventFlags(uint32_t* dataReady, uint32_t* event) override {
    return board_->GetEventFlags(dataReady, event);
  }
  HRESULT ClearEventFlags(uint8_t dataReady, uint8_t event) override {
    return board_->ClearEventFlags(dataReady != 0, event != 0);
  }
  HRESULT ReadMailbox(uint32_t count, int32_t* dst, uint32_t* valid) override {
    return board_->ReadMailbox(count, dst, valid);
  }
  HRESULT AckMailbox() override { return board_->AckMailbox(); }
  HRESULT WriteMailbox(uint32_t count, const int32_t* src) override { return board_->WriteMailbox(count, src); }
  HRESULT Abort(uint32_t /*how*/) override { return board_->Abort(); }
  HRESULT Control19(uint32_t) override { return S_OK; }
  HRESULT Control20(uint32_t) override { return S_OK; }
  HRESULT Control25(uint32_t, uint32_t) override { return S_OK; }
  HRESULT Control26(uint32_t, uint32_t) override { return S_OK; }
  HRESULT SetFlag36(uint8_t on) override { return board_->SetFlag36(on != 0); }
  HRESULT GetFlag37(uint32_t* on) override { return board_->GetFlag37(on); }
  HRESULT Query(uint32_t selector, uint32_t* answer) override { return board_->Query(selector, answer); }

 private:
  std::shared_ptr<SimBoard> board_;
};

class SimInterfaceObject final : public Counted<IAnapciIF> {
 public:
  explicit SimInterfaceObject(std::shared_ptr<SimBoard> board) : board_(std::move(board)) {}
  // Like AttachBoard, this checks the pointers and keeps neither.
  HRESULT Attach(IAnapciBoard* board, IAnapciDsp* dsp, long /*reserved*/) override {
    return board && dsp ? S_OK : E_POINTER;
  }
  HRESULT Stop() override { return S_OK; }
  HRESULT ReadRegister(long board, long reg, uint32_t* value) override {
    return board_->ReadRegister(board, reg, value);
  }
  HRESULT WriteRegister(long board, long reg, uint32_t value) override {
    return board_->WriteRegister(board, reg, value);
  }
  HRESULT WaitMicroseconds(uint32_t microseconds) override { return board_->Wait(microseconds); }
  HRESULT ReadInterfaceFlag(uint32_t* flag) override {
    if (!flag) return E_POINTER;
    *flag = 0;
    return S_OK;
  }
  HRESULT ReadDspMemory(uint32_t byteOffset, uint32_t count, int32_t* dst) override {
    return board_->ReadDspMemory(byteOffset, count, dst);
  }
  HRESULT WriteDspParams(uint32_t count, const int32_t* src) override { return board_->WriteDspParams(count, src); }
  HRESULT SetInterruptEnable(uint8_t on) override { return board_->SetInterruptEnable(on != 0); }
  HRESULT GetInterruptEnable(uint32_t* on) override { return board_->GetInterruptEnable(on); }
  HRESULT NextEventWord(uint32_t* word) override { return board_->NextEventWord(word); }

 private:
  std::shared_ptr<SimBoard> board_;
};

// Whether [first, first + count) lies inside an area of size words.
bool Inside(uint64_t first, uint64_t count, uint64_t size) { return first <= size && count <= size - first; }

}  // namespace

// The two pin sets differ only in the data register and in how a configuration byte is taken from
// it.
FpgaPins PllFpgaPins() { return FpgaPins{6, 0x04, 7, 0x01, 0x02, 143, &DecodeLowByte}; }
FpgaPins A3HostFpgaPins() { return FpgaPins{6, 0x04, 7, 0x01, 0x02, 16, &DecodeA3Byte}; }

// Answers only the status register; other registers pass through unchanged. The init bit is active
// low: it stays 0 while the program line is held, and then for initLeft_ further status reads.
// With initReads_ at 2, the first two polls after a pulse see 0 and the third sees 1.
uint16_t FpgaModel::OnRead(int reg, uint16_t stored) {
  if (reg != pins_.statusReg) return stored;
  uint16_t value = static_cast<uint16_t>(stored & ~(pins_.doneBit | pins_.initBit));
  bool initAsserted = initStuck_ || progAsserted_;
  if (!initAsserted && initLeft_ > 0) {
    --initLeft_;
    initAsserted = true;
  }
  if (!initAsserted) value = static_cast<uint16_t>(value | pins_.initBit);
  // The model does not know how long a configuration is, so one byte after a clear is enough for
  // done.
  if (cleared_ && !progAsserted_ && !neverDone_ && !bytes_.empty()) value = static_cast<uint16_t>(value | pins_.doneBit);
  return value;
}

// The program bit is active low. A pulse counts when it ends, so the bit has to be written as 0
// and then as 1 before data is taken; bytes sent earlier, or while the line is held, are dropped.
void FpgaModel::OnWrite(int reg, uint16_t value) {
  if (reg == pins_.progReg) {
    const bool asserted = (value & pins_.progBit) == 0;
    if (progAsserted_ && !asserted) {  // the end of a program pulse clears the FPGA
      cleared_ = true;
      initLeft_ = initReads_;
      // Emptying the bytes makes done fall again and keeps a second configuration apart from the
      // first.
      bytes_.clear();
      ++clears_;
    }
    progAsserted_ = asserted;
  }
  if (reg == pins_.dataReg && cleared_ && !progAsserted_)
    bytes_.push_back(pins_.decode ? pins_.decode(value) : static_cast<uint8_t>(value));
}

// Both the log and the DSP areas get their full size here, as later code indexes them without
// growing them. SetBoard removes a slot's model, so it has to run before the models are installed.
SimBoard::SimBoard() : log_(kAccessLogLimit), memory_(kDspMemoryWords), results_(kDspMemoryWords) {
  for (int slot = 1; slot <= kSlots; ++slot) SetBoard(slot, kDefaultLayout[slot - 1]);
  InstallModel<A3Model>(1, kDefaultLayout[0]);
  InstallModel<A4Model>(2);
  InstallModel<A4Model>(3);
  InstallModel<A1Model>(4);
  InstallModel<A6Model>(5);
  InstallModel<A2Model>(6);
}

// Slots are numbered from 1 and the array from 0. A slot out of range gives null, which callers
// must test.
SimBoard::Slot* SimBoard::SlotOf(long board) { return board >= 1 && board <= kSlots ? &slots_[board - 1] : nullptr; }
const SimBoard::Slot* SimBoard::SlotOf(long board) const {
  return board >= 1 && board <= kSlots ? &slots_[board - 1] : nullptr;
}

// Swapping the board clears its registers and drops its model, leaving plain storage until
// SetModel is called. A slot out of range is ignored.
void SimBoard::SetBoard(int slot, uint16_t id) {
  std::scoped_lock lock(mutex_);
  if (Slot* s = SlotOf(slot)) {
    s->id = id;
    std::fill(std::begin(s->regs), std::end(s->regs), uint16_t{0});
    s->model.reset();
  }
}

// The model must not be null, since Attach is called on it before the slot takes it over. That
// call runs with the lock held.
void SimBoard::SetModel(int slot, std::unique_ptr<IBoardModel> model) {
  std::scoped_lock lock(mutex_);
  if (Slot* s = SlotOf(slot)) {
    model->Attach(*this);
    s->model = std::move(model);
  }
}

void SimBoard::SetSource(const SimCarrier& carrier) {
  std::scoped_lock lock(mutex_);
  source_ = carrier;
}

void SimBoard::SetReceiverMeasures(bool on) {
  std::scoped_lock lock(mutex_);
  receiverMeasures_ = on;
}

SimCarrier SimBoard::Source() const {
  std::scoped_lock lock(mutex_);
  return source_;
}

void SimBoard::SetConverter(SimConverter converter) {
  // Written as a negated comparison so that NaN is caught along with zero and negative values;
  // each of them puts back the default converter.
  if (!(converter.lo > 0.0)) converter = SimConverter{};
  std::scoped_lock lock(mutex_);
  converter_ = std::move(converter);
}

// Reads source_, slots_ and converter_ without locking, so the caller must hold the mutex. The
// first A2 board found tunes the source, and the converter then works on the tuned carrier.
SimCarrier SimBoard::Carrier() const {
  SimCarrier carrier = source_;
  for (const Slot& s : slots_)
    if (const auto* a2 = dynamic_cast<const A2Model*>(s.model.get())) {
      carrier = source_.TunedBy(a2->ControlVolts(s.regs));
      break;
    }
  if (converter_.lo > 0.0) {
    // The mixer's products with the LO's harmonics: the IF filter passes
    // the one nearest to 0 Hz, at the level the conversion gives it.
    constexpr int kHarmonics = 4;
    // Harmonic 0 stands for the unmixed carrier, which stays if no product lies nearer to 0 Hz.
    int harmonic = 0;
    double product = carrier.hz;
    // With the LO at 5 GHz, a 14.9 GHz carrier gives 9.9, 4.9, 0.1 and 5.1 GHz, so harmonic 3 wins
    // with 100 MHz. The strict comparison leaves a tie with the lower harmonic.
    for (int n = 1; n <= kHarmonics; ++n)
      if (const double f = std::fabs(carrier.hz - n * converter_.lo); f < product) {
        product = f;
        harmonic = n;
      }
    if (harmonic > 0 && converter_.gain) {
      // The last argument tells the gain function that the carrier lies below the harmonic, as
      // 14.9 GHz does below 15 GHz.
      const double gain = converter_.gain(carrier.hz, product, harmonic, carrier.hz < harmonic * converter_.lo);
      // The gain is a power ratio, so 0.01 takes off 20 dB. Zero, negative or non-finite gains
      // have no usable logarithm and leave the level alone.
      if (gain > 0.0 && std::isfinite(gain)) carrier.dbm += 10.0 * std::log10(gain);
    }
    carrier.hz = product;
  }
  return carrier;
}

// The A4 boards in slot order: the first is channel 0's.
double SimBoard::LoFrequency(int channel) const {
  // Counts A4 boards only, so other boards between them do not shift the channels. With the
  // constructor's models, channel 0 is slot 2 and channel 1 is slot 3; a channel without a board
  // gives NaN.
  int seen = 0;
  for (const Slot& s : slots_)
    if (const auto* a4 = dynamic_cast<const A4Model*>(s.model.get()); a4 && seen++ == channel)
      return a4->OutputFrequency();
  return std::numeric_limits<double>::quiet_NaN();
}

// Decodes the first A6 board's stored register, and answers 0 when there is no such board.
int SimBoard::DividerRatio() const {
  for (const Slot& s : slots_)
    if (dynamic_cast<const A6Model*>(s.model.get())) return A6Model::DividerRatio(s.regs[A6Model::kRfRegister]);
  return 0;
}

// Channel 1 has the register after channel 0's. Only the low four bits name the band, and without
// an A6 board the answer is false.
bool SimBoard::Baseband(int channel) const {
  for (const Slot& s : slots_)
    if (dynamic_cast<const A6Model*>(s.model.get()))
      return (s.regs[A6Model::kRfRegister + (channel == 1 ? 1 : 0)] & 0xf) == A6Model::kBasebandBand;
  return false;
}

// Shows the stored word without asking the model or logging an access, so it can differ from what
// ReadRegister answers for a register the model computes.
uint16_t SimBoard::Register(int slot, int reg) const {
  std::scoped_lock lock(mutex_);
  const Slot* s = SlotOf(slot);
  if (!s || reg < 0 || reg >= kRegisters) return 0;
  return reg == 0 ? s->id : s->regs[reg];
}

// Takes the snapshot under one lock, so it cannot mix states from before and after a write.
// Registers lie slot after slot, with slot 2's register 5 at kRegisters + 5. Register 0 carries
// the id, not a setting, and stays 0 here.
BoardsHeld SimBoard::Held() const {
  std::scoped_lock lock(mutex_);
  BoardsHeld held;
  held.registers.assign(kSlots * kRegisters, 0);
  for (int slot = 1; slot <= kSlots; ++slot) {
    const Slot& s = slots_[slot - 1];
    // A model decides which registers are settings; a slot without one keeps them all.
    for (int reg = 1; reg < kRegisters; ++reg)
      if (!s.model || s.model->HoldsSetting(reg)) held.registers[(slot - 1) * kRegisters + reg] = s.regs[reg];
    if (s.model) s.model->AddHeld("slot " + std::to_string(slot), held.kept);
  }
  return held;
}

// Stores behind the model's back: OnWrite is not called and nothing is logged. Register 0 still
// answers the slot's id.
void SimBoard::SetRegister(int slot, int reg, uint16_t value) {
  std::scoped_lock lock(mutex_);
  if (Slot* s = SlotOf(slot); s && reg >= 0 && reg < kRegisters) s->regs[reg] = value;
}

// logCount_ goes on counting past the limit, and its remainder gives the place in the ring. With a
// limit of 4 and 6 accesses, entries 2 to 5 are visited from places 2, 3, 0 and 1, oldest first.
// The caller holds the lock.
template <class Visit>
void SimBoard::ForEachLogged(Visit visit) const {
  const size_t kept = std::min(logCount_, kAccessLogLimit);
  for (size_t i = logCount_ - kept; i < logCount_; ++i) visit(log_[i % kAccessLogLimit]);
}

std::vector<Access> SimBoard::AccessLog() const {
  std::scoped_lock lock(mutex_);
  std::vector<Access> accesses;
  ForEachLogged([&](const Access& a) { accesses.push_back(a); });
  return accesses;
}

// Finds only writes still in the ring, so a long run may have pushed out the early ones.
std::vector<uint16_t> SimBoard::WritesTo(int slot, int reg) const {
  std::scoped_lock lock(mutex_);
  std::vector<uint16_t> values;
  ForEachLogged([&](const Access& a) {
    if (a.write && a.slot == slot && a.reg == reg) values.push_back(a.value);
  });
  return values;
}

void SimBoard::ClearAccessLog() {
  std::scoped_lock lock(mutex_);
  // Resetting the count is enough: old entries stay in the ring but are not visited.
  logCount_ = 0;
}

// A refused register fails with E_FAIL for reads and writes alike, before it is stored, logged or
// shown to the model.
void SimBoard::RefuseRegister(int slot, int reg, bool refuse) {
  std::scoped_lock lock(mutex_);
  if (refuse)
    refused_.insert({slot, reg});
  else
    refused_.erase({slot, reg});
}

void SimBoard::SetOpenFails(bool on) {
  std::scoped_lock lock(mutex_);
  openFails_ = on;
}

void SimBoard::SetVirtualTime(bool on) {
  std::scoped_lock lock(mutex_);
  virtualTime_ = on;
}

void SimBoard::SetTimeScale(double scale) {
  std::scoped_lock lock(mutex_);
  // The clamp cannot be relied on for NaN, so non-finite scales become 1 first. A scale of 2.5
  // also becomes 1, and -1 becomes 0.
  timeScale_ = std::isfinite(scale) ? std::clamp(scale, 0.0, 1.0) : 1.0;
}

double SimBoard::TimeScale() const {
  std::scoped_lock lock(mutex_);
  return timeScale_;
}

// Adds up the waits as requested, before scaling, whether or not they were slept.
uint64_t SimBoard::VirtualMicroseconds() const {
  std::scoped_lock lock(mutex_);
  return virtualMicroseconds_;
}

void SimBoard::PushEvent(uint32_t word) {
  std::scoped_lock lock(mutex_);
  events_.push_back(word);
}

size_t SimBoard::PendingEvents() const {
  std::scoped_lock lock(mutex_);
  return events_.size();
}

// Takes a word index, whereas ReadDspMemory takes a byte offset. A block that does not fit is
// dropped whole.
void SimBoard::SetDspMemory(uint32_t firstWord, const std::vector<int32_t>& words) {
  std::scoped_lock lock(mutex_);
  if (Inside(firstWord, words.size(), memory_.size())) std::copy(words.begin(), words.end(), memory_.begin() + firstWord);
}

std::vector<int32_t> SimBoard::DspMemory(uint32_t firstWord, uint32_t count) const {
  std::scoped_lock lock(mutex_);
  if (!Inside(firstWord, count, memory_.size())) return {};
  return {memory_.begin() + firstWord, memory_.begin() + firstWord + count};
}

void SimBoard::SetResultArea(uint32_t firstWord, const std::vector<int32_t>& words) {
  std::scoped_lock lock(mutex_);
  if (Inside(firstWord, words.size(), results_.size()))
    std::copy(words.begin(), words.end(), results_.begin() + firstWord);
}

void SimBoard::SetDspStatus(uint16_t high, uint16_t low) {
  std::scoped_lock lock(mutex_);
  statusHigh_ = high;
  statusLow_ = low;
}

void SimBoard::SetDspFlags(bool dataReady, bool event) {
  std::scoped_lock lock(mutex_);
  dataReady_ = dataReady;
  event_ = event;
}

// Extra words are cut off, and after a short message the rest of the mailbox keeps its old words.
void SimBoard::PutMailbox(const std::vector<int32_t>& words) {
  std::scoped_lock lock(mutex_);
  std::copy_n(words.begin(), std::min<size_t>(words.size(), kMailboxWords), mailbox_);
  mailboxValid_ = true;
}

std::vector<int32_t> SimBoard::MailboxWords() const {
  std::scoped_lock lock(mutex_);
  return {std::begin(mailbox_), std::end(mailbox_)};
}

bool SimBoard::MailboxValid() const {
  std::scoped_lock lock(mutex_);
  return mailboxValid_;
}

bool SimBoard::InterruptEnable() const {
  std::scoped_lock lock(mutex_);
  return interruptEnable_;
}

int SimBoard::Aborts() const {
  std::scoped_lock lock(mutex_);
  return aborts_;
}

int SimBoard::ExecuteCalls() const {
  std::scoped_lock lock(mutex_);
  return executeCalls_;
}

// Takes no lock, as its callers already hold it.
bool SimBoard::Refused(long board, long reg) const {
  return refused_.count({static_cast<int>(board), static_cast<int>(reg)}) != 0;
}

void SimBoard::Log(const Access& access) { log_[logCount_++ % kAccessLogLimit] = access; }

HRESULT SimBoard::Open() {
  std::scoped_lock lock(mutex_);
  return openFails_ ? E_FAIL : S_OK;
}

// The answer is logged after the model has shaped it, so the log shows what the program received.
// OnRead may change the model, as the FPGA's init countdown does, so it is called once per read.
HRESULT SimBoard::ReadRegister(long board, long reg, uint32_t* value) {
  if (!value) return E_POINTER;
  std::scoped_lock lock(mutex_);
  Slot* s = SlotOf(board);
  if (!s || reg < 0 || reg >= kRegisters) return E_INVALIDARG;
  if (Refused(board, reg)) return E_FAIL;
  uint16_t answer = reg == 0 ? s->id : s->regs[reg];
  if (s->model) answer = s->model->OnRead(static_cast<int>(reg), answer);
  Log({static_cast<int>(board), static_cast<int>(reg), answer, false});
  *value = answer;
  return S_OK;
}

// The value is cut to 16 bits and stored before the model runs, so a model that looks at the
// registers finds the new word.
HRESULT SimBoard::WriteRegister(long board, long reg, uint32_t value) {
  std::scoped_lock lock(mutex_);
  Slot* s = SlotOf(board);
  if (!s || reg < 0 || reg >= kRegisters) return E_INVALIDARG;
  if (Refused(board, reg)) return E_FAIL;
  const auto word = static_cast<uint16_t>(value);
  s->regs[reg] = word;
  Log({static_cast<int>(board), static_cast<int>(reg), word, true});
  if (s->model) s->model->OnWrite(static_cast<int>(reg), word);
  return S_OK;
}

HRESULT SimBoard::Wait(uint32_t microseconds) {
  std::unique_lock lock(mutex_);
  // The full request is counted even if less, or nothing, is slept. At a scale of 0.1, a wait of
  // 500 sleeps 50 microseconds and a wait of 5 does not sleep.
  virtualMicroseconds_ += microseconds;
  const double slept = virtualTime_ || ending_ ? 0.0 : microseconds * timeScale_;
  // A wait scaled below a microsecond is not slept: the call itself takes
  // about as long. The lock is free while the wait sleeps.
  if (slept >= 1.0)
    waitEnded_.wait_for(lock, std::chrono::duration<double, std::micro>(slept), [this] { return ending_; });
  return S_OK;
}

// The flag is set under the lock so that a wait cannot check it and then miss the wake-up. Later
// waits return without sleeping.
void SimBoard::EndWaits() {
  {
    std::scoped_lock lock(mutex_);
    ending_ = true;
  }
  waitEnded_.notify_all();
}

// The offset counts bytes and must be a multiple of 4, while count is in words: offset 8 starts at
// word 2. A null destination passes only with a count of 0.
HRESULT SimBoard::ReadDspMemory(uint32_t byteOffset, uint32_t count, int32_t* dst) {
  if (!dst && count) return E_POINTER;
  std::scoped_lock lock(mutex_);
  const uint32_t first = byteOffset / 4;
  if (byteOffset % 4 || !Inside(first, count, memory_.size())) return E_INVALIDARG;
  std::copy_n(memory_.begin() + first, count, dst);
  return S_OK;
}

// Parameters go to the start of DSP memory, over whatever SetDspMemory put there.
HRESULT SimBoard::WriteDspParams(uint32_t count, const int32_t* src) {
  if (!src && count) return E_POINTER;
  std::scoped_lock lock(mutex_);
  if (count > memory_.size()) return E_INVALIDARG;
  std::copy_n(src, count, memory_.begin());
  return S_OK;
}

HRESULT SimBoard::SetInterruptEnable(bool on) {
  std::scoped_lock lock(mutex_);
  interruptEnable_ = on;
  return S_OK;
}

HRESULT SimBoard::GetInterruptEnable(uint32_t* on) {
  if (!on) return E_POINTER;
  std::scoped_lock lock(mutex_);
  *on = interruptEnable_ ? 1 : 0;
  return S_OK;
}

// Hands out events in the order they were pushed. An empty queue gives E_FAIL and leaves the word
// untouched.
HRESULT SimBoard::NextEventWord(uint32_t* word) {
  if (!word) return E_POINTER;
  std::scoped_lock lock(mutex_);
  if (events_.empty()) return E_FAIL;
  *word = events_.front();
  events_.pop_front();
  return S_OK;
}

// With the simulated board the DSP commands run on the host: a command
// sent to the board's DSP fails.
HRESULT SimBoard::Execute() {
  std::scoped_lock lock(mutex_);
  // Counted although it fails, so a test can tell whether the program tried.
  ++executeCalls_;
  return E_FAIL;
}

HRESULT SimBoard::ReadResultWords(uint32_t first, uint32_t count, int32_t* dst) {
  if (!dst && count) return E_POINTER;
  std::scoped_lock lock(mutex_);
  if (!Inside(first, count, results_.size())) return E_INVALIDARG;
  std::copy_n(results_.begin() + first, count, dst);
  // A successful read acknowledges the results; a rejected one leaves the flag set.
  dataReady_ = false;
  return S_OK;
}

HRESULT SimBoard::GetStatus(uint32_t* high, uint32_t* low) {
  if (!high || !low) return E_POINTER;
  std::scoped_lock lock(mutex_);
  *high = statusHigh_;
  *low = statusLow_;
  return S_OK;
}

HRESULT SimBoard::GetEventFlags(uint32_t* dataReady, uint32_t* event) {
  if (!dataReady || !event) return E_POINTER;
  std::scoped_lock lock(mutex_);
  *dataReady = dataReady_ ? 1 : 0;
  *event = event_ ? 1 : 0;
  return S_OK;
}

// An argument of false leaves its flag as it is.
HRESULT SimBoard::ClearEventFlags(bool dataReady, bool event) {
  std::scoped_lock lock(mutex_);
  if (dataReady) dataReady_ = false;
  if (event) event_ = false;
  return S_OK;
}

// Succeeds without a message too, leaving dst untouched, so the caller has to look at valid.
// Reading does not free the mailbox; AckMailbox does.
HRESULT SimBoard::ReadMailbox(uint32_t count, int32_t* dst, uint32_t* valid) {
  if (!valid || (!dst && count)) return E_POINTER;
  std::scoped_lock lock(mutex_);
  if (count > kMailboxWords) return E_INVALIDARG;
  *valid = mailboxValid_ ? 1 : 0;
  if (mailboxValid_) std::copy_n(mailbox_, count, dst);
  return S_OK;
}

HRESULT SimBoard::AckMailbox() {
  std::scoped_lock lock(mutex_);
  mailboxValid_ = false;
  return S_OK;
}

// The host's words share the mailbox with the DSP's, so writing overwrites a waiting message and
// marks it as no longer valid.
HRESULT SimBoard::WriteMailbox(uint32_t count, const int32_t* src) {
  if (!src && count) return E_POINTER;
  std::scoped_lock lock(mutex_);
  if (count > kMailboxWords) return E_INVALIDARG;
  std::copy_n(src, count, mailbox_);
  mailboxValid_ = false;
  return S_OK;
}

HRESULT SimBoard::Abort() {
  std::scoped_lock lock(mutex_);
  ++aborts_;
  return S_OK;
}

HRESULT SimBoard::SetFlag36(bool on) {
  std::scoped_lock lock(mutex_);
  flag36_ = on;
  return S_OK;
}

// Answers what SetFlag36 last set.
HRESULT SimBoard::GetFlag37(uint32_t* on) {
  if (!on) return E_POINTER;
  std::scoped_lock lock(mutex_);
  *on = flag36_ ? 1 : 0;
  return S_OK;
}

// Selectors 2 and 3 ask whether the ovens are warm: they always are.
HRESULT SimBoard::Query(uint32_t selector, uint32_t* answer) {
  if (!answer) return E_POINTER;
  *answer = selector == 2 || selector == 3 ? 1 : 0;
  return S_OK;
}

SimServer::SimServer() : board_(std::make_shared<SimBoard>()), io24_(std::make_shared<Io24Port>()) {}
SimServer::~SimServer() = default;

void SimServer::EndWaits() { board_->EndWaits(); }

double SimServer::TimeScale() const { return board_->TimeScale(); }

// The caller owns the one reference a SimBoard object starts with and must release it. An unknown
// identifier gives null.
IAnapciObject* SimServer::CreateObject(std::string_view progId) {
  if (progId == IAnapciBoard::kProgId) return new SimBoardObject(board_);
  if (progId == IAnapciDsp::kProgId) return new SimDspObject(board_);
  if (progId == IAnapciIF::kProgId) return new SimInterfaceObject(board_);
  if (progId == IAnapciIo24::kProgId) return MakeSimIo24(io24_);
  return nullptr;
}

}  // namespace AnapciSim
