#pragma once
// The host execution of the DSP commands as the host transport and the
// analog event source reach it, when the commands run on the host
// (ANA_DSPCMD_TEST_MODE not 0): the parameter area a command's words go
// into and its results come out of, the command groups that run it, and
// the software queue of the event words its handlers raise. The host
// execution (main/hw/analog/a21dsp) implements it; the program's
// composition (the registry) and the tests make one and publish it in
// their program context with a DspHostScope (PublishedDspHost reads it).
// Without one, a command on the host transport fails and no event word is
// collected.
//
// Thread: the thread that runs the command, under the transport's command
// mutex and the analog lock; PopEvent also from the event thread under the
// analog lock. The scope is made and ended on the thread that owns the
// context (the UI thread, a test's thread).
#include <cstdint>

#include "hw/analog/common/ana_status.h"

namespace BrellContext {
struct ProgramContext;
}

namespace AnaHw {

class IDspHost {
 public:
  // The parameter words of the next command, into the area from word 0;
  // false when they do not fit.
  virtual bool WriteParams(uint32_t count, const int32_t* src) = 0;
  // count words of the area from firstWord; false when they do not fit.
  virtual bool ReadWords(uint32_t firstWord, uint32_t count, int32_t* dst) = 0;
  // Runs the command whose parameters are in the area; its return word.
  virtual AnaHw::Status Run(uint32_t id, uint32_t paramCount) = 0;
  // A command with its parameters and results passed by pointer.
  virtual AnaHw::Status RunEx(uint32_t id, uint32_t paramCount, const int32_t* params, uint32_t resultCount,
                        int32_t* results) = 0;
  // The oldest event word the handlers raised; false (word untouched) when
  // none waits.
  virtual bool PopEvent(uint32_t& word) = 0;

 protected:
  ~IDspHost() = default;
};

// The host execution published in a program context; null: none.
IDspHost* PublishedDspHost(BrellContext::ProgramContext& context);

// Publishes a host execution (borrowed) in a program context for the
// scope's life; the one published before comes back at its end (scopes
// nest).
class DspHostScope {
 public:
  DspHostScope(BrellContext::ProgramContext& context, IDspHost& host);
  ~DspHostScope();
  DspHostScope(const DspHostScope&) = delete;
  DspHostScope& operator=(const DspHostScope&) = delete;

 private:
  BrellContext::ProgramContext& context_;
  IDspHost* previous_;
};

}  // namespace AnaHw
