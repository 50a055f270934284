#pragma once
// A simulated analog board server: the board, DSP and analog interface
// objects of the board server over a simulated set of six boards, so that
// the program's board access, DSP command transport and host execution run
// without the hardware; the digital I/O is the simulated handler connector
// of io24_sim.h. The other classes of the server (beeper, keys,
// trigger input, power button, display) are not served: the
// program keeps its paths for a host without them. The DSP object answers
// the identification block, trigger output, power button and interrupts
// as absent (E_NOTIMPL), and its command execution fails: with the
// simulation the DSP commands run on the host.
//
// The boards: six slots of 256 16-bit registers. Register 0 answers the
// slot's board id whatever is written to it. A slot may carry a board
// model that sees every access of its slot and may answer its reads: the
// FPGA model below, and the board models of their own headers (the A1, A2
// and A6 models sit in their default slots from the start). Every register
// access the objects make is recorded in a bounded log. Knobs make a
// register refuse its accesses or the board's opening fail; everything is
// healthy by default.
//
// Time: every wait of the board access (the settling and polling delays of
// the controllers and of the host execution) comes through Wait. The
// simulated board keeps the simulated time of those waits in a clock of
// its own and sleeps a fraction of each (the time scale: 1 real time, 0.01
// a hundredth, 0 not at all), so that the programs over the simulation are
// not held up by settling that nothing needs; a test may stop the sleeping
// altogether (virtual time). Only this board's waits are scaled: a real
// board's access never comes here. Once the program ends (EndWaits) no wait
// sleeps, the one under way included.
//
// Thread: any. One lock guards the simulated state; models run under it
// and must not call back into the board. Waits sleep outside the lock.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "anapci/anapci.h"
#include "anapci/sim/sim_signal.h"

namespace AnapciSim {

class Io24Port;

inline constexpr int kSlots = 6;
inline constexpr int kRegisters = 256;
// Words of the DSP's memory (parameter area and the results that replace
// the parameters) and of its measurement result area.
inline constexpr uint32_t kDspMemoryWords = 0x10000;
inline constexpr uint32_t kMailboxWords = 10;
// Accesses the log keeps; older ones are dropped.
inline constexpr size_t kAccessLogLimit = 4096;

// Board ids as the boards' register 0 answers them.
inline constexpr uint16_t kIdA1 = 0x01;
inline constexpr uint16_t kIdA2 = 0x02;
inline constexpr uint16_t kIdA3 = 0x03;
inline constexpr uint16_t kIdA4 = 0x08;
inline constexpr uint16_t kIdA31 = 0x19;
inline constexpr uint16_t kIdA6 = 0x2B;

// The ids of slots 1 to 6 in the default layout (the board check's slots
// with the A2 and A5 places not swapped).
inline constexpr uint16_t kDefaultLayout[kSlots] = {kIdA31, kIdA4, kIdA4, kIdA1, kIdA6, kIdA2};

// The downconverter in front of the simulated input: its LO (Hz; 0: the
// input goes straight through) and its conversion gain, the power ratio of
// the IF product to the input for an input at rfHz mixed with the LO's
// harmonic (lowSide: the input lies below that harmonic) down to ifHz.
// The gain is called under the board's lock, one call at a time; null
// converts without loss.
struct SimConverter {
  double lo = 0.0;
  std::function<double(double rfHz, double ifHz, int harmonic, bool lowSide)> gain;
};

// One register access of the log.
struct Access {
  int slot = 0;
  int reg = 0;
  uint16_t value = 0;  // written, or answered
  bool write = false;
  bool operator==(const Access&) const = default;
};

// What a board model sees of the rest of the simulated set-up: the input
// signal and the other boards' settings in its way. Called under the
// board's lock, like the models.
class SimBench {
 public:
  // The carrier at the analyzer's input as the boards see it: the source
  // tuned by the A2 board's control output, and converted by the
  // downconverter in front while it converts (SetConverter).
  virtual SimCarrier Carrier() const = 0;
  // The output frequency of the A4 board of receiver channel 0 or 1 (the
  // first and second A4 slot); NaN when there is none or it has not been
  // programmed.
  virtual double LoFrequency(int channel) const = 0;
  // The ratio of the A6 board's RF divider in front of the A1 counter; 0
  // while it is off or there is no A6 board.
  virtual int DividerRatio() const = 0;
  // Whether the A6 board routes receiver channel 0 or 1 to its baseband
  // input (the RF band code 8 in bits 0-3 of the channel's RF register).
  virtual bool Baseband(int channel) const = 0;
  // Whether the receiver (A3) measures: when not, its data ops answer
  // empty blocks, as a board whose DSP delivers nothing.
  virtual bool ReceiverMeasures() const = 0;

 protected:
  ~SimBench() = default;
};

// One value a simulated board holds set: where it is held ("slot 5
// register 40", "slot 1 op 1482 word 0") and the value.
struct HeldValue {
  std::string where;
  uint32_t value = 0;
  bool operator==(const HeldValue&) const = default;
};

// What the simulated boards hold set (SimBoard::Held).
struct BoardsHeld {
  // Every register, slot by slot (kSlots times kRegisters), 0 where it
  // holds no setting (IBoardModel::HoldsSetting) and for register 0.
  std::vector<uint16_t> registers;
  // What the boards' models keep beyond their registers, slot by slot.
  std::vector<HeldValue> kept;
  bool operator==(const BoardsHeld&) const = default;
};

// What a simulated board does beyond storing its registers. Called under
// the board's lock.
class IBoardModel {
 public:
  virtual ~IBoardModel() = default;
  // Whether a register holds a setting; a command, mailbox, memory or FIFO
  // port does not (its value tells what passed through it last).
  virtual bool HoldsSetting(int /*reg*/) const { return true; }
  // What the board holds set beyond its registers (a DSP's kept values),
  // each named after `slot`.
  virtual void AddHeld(const std::string& /*slot*/, std::vector<HeldValue>& /*held*/) const {}
  // The set-up the model is part of, given when it is installed; it lives
  // as long as the model.
  virtual void Attach(const SimBench& /*bench*/) {}
  // A read of reg; stored is the register's value. Returns the answer.
  virtual uint16_t OnRead(int reg, uint16_t stored) = 0;
  // A write of reg, after the register has stored value.
  virtual void OnWrite(int reg, uint16_t value) = 0;
};

// Where a board's configurable FPGA sits in its registers: the program
// input (bit of progReg, low = asserted), the status register with the
// done and init bits (init low = asserted) and the data register, whose
// written value decode turns into the configuration byte.
struct FpgaPins {
  int progReg = 6;
  uint16_t progBit = 0x04;
  int statusReg = 7;
  uint16_t doneBit = 0x01;
  uint16_t initBit = 0x02;
  int dataReg = 143;
  uint8_t (*decode)(uint16_t value) = nullptr;
};
// The PLL board's FPGA: program in register 6 bit 2, done and init in
// register 7 bits 0 and 1, bytes in register 143 bits 0-7.
FpgaPins PllFpgaPins();
// The host FPGA of the A3 board: as the PLL board's, bytes in register 16
// with their bits spread over the register.
FpgaPins A3HostFpgaPins();

// A generic FPGA: a pulse of its program input clears it and holds init
// asserted for a few status reads; then the bytes written to the data
// register are recorded and, after the first, done reads as set. Knobs:
// init stuck (never released), never done.
class FpgaModel final : public IBoardModel {
 public:
  explicit FpgaModel(const FpgaPins& pins, int initReads = 3) : pins_(pins), initReads_(initReads) {}
  uint16_t OnRead(int reg, uint16_t stored) override;
  void OnWrite(int reg, uint16_t value) override;

  void SetInitStuck(bool on) { initStuck_ = on; }
  void SetNeverDone(bool on) { neverDone_ = on; }
  // The bytes written since the last clear, and how many clears there were.
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  int Clears() const { return clears_; }

 private:
  FpgaPins pins_;
  int initReads_;
  bool initStuck_ = false;
  bool neverDone_ = false;
  bool progAsserted_ = false;
  bool cleared_ = false;
  int initLeft_ = 0;
  int clears_ = 0;
  std::vector<uint8_t> bytes_;
};

// The simulated boards, DSP and event queue behind the server's objects.
class SimBoard final : private SimBench {
 public:
  SimBoard();
  SimBoard(const SimBoard&) = delete;
  SimBoard& operator=(const SimBoard&) = delete;

  // ---- what a test sets and reads (no access is logged) -------------------
  // Replaces the board of a slot (1..6): its id, its registers cleared and
  // its model dropped.
  void SetBoard(int slot, uint16_t id);
  // Gives the slot a model (owned by the board); returns it.
  template <class M, class... Args>
  M& InstallModel(int slot, Args&&... args) {
    auto model = std::make_unique<M>(std::forward<Args>(args)...);
    M& made = *model;
    SetModel(slot, std::move(model));
    return made;
  }
  uint16_t Register(int slot, int reg) const;
  void SetRegister(int slot, int reg, uint16_t value);
  // What the boards hold set, from their own state.
  BoardsHeld Held() const;
  std::vector<Access> AccessLog() const;
  // The values written to one register, oldest first.
  std::vector<uint16_t> WritesTo(int slot, int reg) const;
  void ClearAccessLog();
  // Knobs: a refused register fails every access; the board's Open fails.
  void RefuseRegister(int slot, int reg, bool refuse = true);
  void SetOpenFails(bool on);
  // The source at the input (a carrier of 1 GHz at -10 dBm by default).
  void SetSource(const SimCarrier& carrier);
  SimCarrier Source() const;
  // The downconverter in front of the input: while it converts (its LO
  // > 0 Hz) the boards see the mixer product of the source with the LO or
  // one of its first harmonics that lies nearest to 0 Hz, at the source's
  // level times the converter's gain for that product; an LO of 0 puts the
  // source straight through.
  void SetConverter(SimConverter converter);
  // The receiver measures (the default) or answers empty blocks.
  void SetReceiverMeasures(bool on);
  // Waits advance the clock and do not sleep.
  void SetVirtualTime(bool on);
  // The fraction of each wait that is slept (0..1; 1 by default).
  void SetTimeScale(double scale);
  double TimeScale() const;
  // The simulated time of every wait so far, in microseconds.
  uint64_t VirtualMicroseconds() const;
  // The program ends: waits stop sleeping, the one under way at once.
  void EndWaits();
  // The board's event queue.
  void PushEvent(uint32_t word);
  size_t PendingEvents() const;
  // The DSP: its memory, result area, status, flags and mailbox.
  void SetDspMemory(uint32_t firstWord, const std::vector<int32_t>& words);
  std::vector<int32_t> DspMemory(uint32_t firstWord, uint32_t count) const;
  void SetResultArea(uint32_t firstWord, const std::vector<int32_t>& words);
  void SetDspStatus(uint16_t high, uint16_t low);
  void SetDspFlags(bool dataReady, bool event);
  // A message from the DSP: the words and valid set.
  void PutMailbox(const std::vector<int32_t>& words);
  std::vector<int32_t> MailboxWords() const;
  bool MailboxValid() const;
  bool InterruptEnable() const;
  int Aborts() const;
  int ExecuteCalls() const;

  // ---- what the server's objects do ---------------------------------------
  HRESULT Open();
  HRESULT ReadRegister(long board, long reg, uint32_t* value);
  HRESULT WriteRegister(long board, long reg, uint32_t value);
  HRESULT Wait(uint32_t microseconds);
  HRESULT ReadDspMemory(uint32_t byteOffset, uint32_t count, int32_t* dst);
  HRESULT WriteDspParams(uint32_t count, const int32_t* src);
  HRESULT SetInterruptEnable(bool on);
  HRESULT GetInterruptEnable(uint32_t* on);
  HRESULT NextEventWord(uint32_t* word);
  HRESULT Execute();
  HRESULT ReadResultWords(uint32_t first, uint32_t count, int32_t* dst);
  HRESULT GetStatus(uint32_t* high, uint32_t* low);
  HRESULT GetEventFlags(uint32_t* dataReady, uint32_t* event);
  HRESULT ClearEventFlags(bool dataReady, bool event);
  HRESULT ReadMailbox(uint32_t count, int32_t* dst, uint32_t* valid);
  HRESULT AckMailbox();
  HRESULT WriteMailbox(uint32_t count, const int32_t* src);
  HRESULT Abort();
  HRESULT SetFlag36(bool on);
  HRESULT GetFlag37(uint32_t* on);
  HRESULT Query(uint32_t selector, uint32_t* answer);

 private:
  struct Slot {
    uint16_t id = 0;
    uint16_t regs[kRegisters] = {};
    std::unique_ptr<IBoardModel> model;
  };
  void SetModel(int slot, std::unique_ptr<IBoardModel> model);
  // The bench the models see (under the lock).
  SimCarrier Carrier() const override;
  double LoFrequency(int channel) const override;
  int DividerRatio() const override;
  bool Baseband(int channel) const override;
  bool ReceiverMeasures() const override { return receiverMeasures_; }
  // The slot of a board number, or null when it is outside 1..6.
  Slot* SlotOf(long board);
  const Slot* SlotOf(long board) const;
  bool Refused(long board, long reg) const;
  void Log(const Access& access);
  template <class Visit>
  void ForEachLogged(Visit visit) const;

  mutable std::mutex mutex_;
  Slot slots_[kSlots];
  SimCarrier source_;
  SimConverter converter_;
  bool receiverMeasures_ = true;
  std::set<std::pair<int, int>> refused_;
  // The access log: a ring of kAccessLogLimit entries (no allocation per
  // access) and the number of accesses since the last clear.
  std::vector<Access> log_;
  size_t logCount_ = 0;
  std::deque<uint32_t> events_;
  std::vector<int32_t> memory_;
  std::vector<int32_t> results_;
  int32_t mailbox_[kMailboxWords] = {};
  bool mailboxValid_ = false;
  uint16_t statusHigh_ = 0;
  uint16_t statusLow_ = 0;
  bool dataReady_ = false;
  bool event_ = false;
  bool interruptEnable_ = false;
  bool flag36_ = false;
  bool openFails_ = false;
  bool virtualTime_ = false;
  bool ending_ = false;
  std::condition_variable waitEnded_;  // ending_ became true
  double timeScale_ = 1.0;
  uint64_t virtualMicroseconds_ = 0;
  int aborts_ = 0;
  int executeCalls_ = 0;
};

// The server: makes the board ("anapci.anapci"), DSP ("anapci.a21dsp") and
// analog interface ("anapci.anaIF") objects over one SimBoard, and the
// digital I/O ("anapci.io24") over one handler connector. The objects
// share their state with the server, so a reference kept after the server
// has gone still works.
class SimServer final : public IAnapciServer {
 public:
  SimServer();
  ~SimServer() override;
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  SimBoard& Board() { return *board_; }
  Io24Port& Io24() { return *io24_; }
  IAnapciObject* CreateObject(std::string_view progId) override;
  void EndWaits() override;
  // The board's (SimBoard::TimeScale).
  double TimeScale() const override;

 private:
  std::shared_ptr<SimBoard> board_;
  std::shared_ptr<Io24Port> io24_;
};

}  // namespace AnapciSim
