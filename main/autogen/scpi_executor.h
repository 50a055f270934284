#pragma once
// Where the generated handlers send their commands: the bridges to the SCPI
// executor window (SendScpiCmd, SendScpiQry) unless another executor is
// installed. Tests install one that records what the handlers send and
// answers queries itself.
//
// Thread: any. The executor is read once per command; install it before
// the sessions run and keep it alive while they do.
class ScpiArgs;

namespace autogen {

struct ScpiExecutor {
  // Each returns 0 or the code of the failure (the contract of
  // SendScpiCmd / SendScpiQry); a query leaves its answer in `args`.
  int (*command)(const char* header, ScpiArgs* args);
  int (*query)(const char* header, ScpiArgs* args);
};

// Null puts the bridges back.
void SetScpiExecutor(const ScpiExecutor* executor);

}  // namespace autogen
