#pragma once
// The hardware layer's one way of not checking a status: a call whose
// AnaHw::Status (or HRESULT) is dropped on purpose hands it to IgnoreResult
// with the reason, so the call site shows that the drop is deliberate and
// why. Any other dropped status is a mistake the build refuses: check it or
// say why here.
//
// Thread: any.
#include "hw/analog/common/ana_status.h"

namespace AnaHw {

// Why a status is not checked.
enum class Unchecked {
  // A step of a routine that goes on whatever the step answers (set-ups,
  // calibrations, broadcasts to every board): a board operation that fails
  // leaves its value as it was, and the routine's own result says what
  // the caller needs.
  kStep,
  // A read whose out-value keeps the default the caller gave it when the
  // read fails.
  kReadBack,
  // The callee answers S_OK by its contract (the getter of a part that
  // exists, a stored value).
  kAlwaysOk,
  // Undoing or restoring on the way out, after the result that counts.
  kRestore,
  // The callee reports its own failure (a message naming the file entry
  // it could not use), and what depends on it refuses later.
  kReported,
  // A setter writes its stored setting to the board: the setting is kept
  // and the setter answers for it whatever the write answers (a field the
  // board lacks, a code its register refuses); it reads back as set.
  kSettingKept,
  // The callee fails only for an argument out of its range, and the one
  // given is in range (a constant, or a row of the caller's own table).
  kValidArgument,
  // The handler connector's lines: its commands write and read the port
  // without judging the port object's answer (the handler sees the line
  // itself), and a missing port does nothing.
  kHandlerPort,
};

constexpr void IgnoreResult(Status, Unchecked) {}

}  // namespace AnaHw
