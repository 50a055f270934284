#pragma once
// Revision texts of the library's modules. In the program image each text
// follows the source-control what-marker "@(#)", so that a tool scanning the
// binary finds every module's revision; these accessors give the text
// after the marker, as "KPX Rev: 4.03; scpi_lp Rev 3.11".
enum class Kpx_ModuleId {
  reporter,
  parser,
  evaluator,
  stringDriver,
  unitManager,
  debugTee,
  math64,
  teeReporter,
  stateStore,
  messageCatalogue,
  osWrapper,
  memoryManager,
};

const char* Kpx_VersionText(Kpx_ModuleId id);
