#pragma once
// Where the generated handlers send their commands: the bridges to the SCPI
// executor window (SendScpiCmd, SendScpiQry) unless the published program
// context names another (BrellContext::ProgramContext::scpiExecutor).
// Tests put in one that records what the handlers send and answers
// queries itself.
//
// Thread: any. The executor is read once per command; put it in before
// the sessions run and keep it alive while they do.
class ScpiArgs;

namespace autogen {

struct ScpiExecutor {
  // Each returns 0 or the code of the failure (the contract of
  // SendScpiCmd / SendScpiQry); a query leaves its answer in `args`.
  int (*command)(const char* header, ScpiArgs* args);
  int (*query)(const char* header, ScpiArgs* args);
};

}  // namespace autogen
