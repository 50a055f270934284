#pragma once
// The base of a board's generated DSP command builder (CA1DspCmd ...
// CA6DspCmd, from the board's wire table): the transport its commands go
// through, taken by the group's first command (Open or Initialize) from
// CreateDspCmdIf, or a test's own. Until then every builder answers E_FAIL
// and sends nothing.
//
// Thread: the threads that drive the board (the transport serialises whole
// commands).
#include <atomic>

class IDspCmdIf;

namespace AnaHw {

class DspCmdBuilder {
 public:
  // transport: used instead of the configured one when not null; borrowed.
  explicit DspCmdBuilder(IDspCmdIf* transport = nullptr) : fixed_(transport) {}
  virtual ~DspCmdBuilder() = default;
  DspCmdBuilder(const DspCmdBuilder&) = delete;
  DspCmdBuilder& operator=(const DspCmdBuilder&) = delete;

  // The transport the commands go through (null before the first command).
  IDspCmdIf* Transport() const { return cmd_; }

 protected:
  // The transport of the configured mode, fetched again by every first
  // command.
  void ObtainTransport();

  std::atomic<IDspCmdIf*> cmd_{nullptr};

 private:
  IDspCmdIf* fixed_;
};

}  // namespace AnaHw
