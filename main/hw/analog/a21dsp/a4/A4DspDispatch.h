#pragma once
// The dispatcher of the A4 command group (the group row of kDspGroups):
// the first parameter word picks the channel's handler (channel 1 for any
// non-zero word), the id the operation; the parameter words are read in
// the command's order and the result words written from word 0 on. Counts
// carried by the command (PFD rows above 64, ALC levels other than 10,
// configuration values other than 14, EEPROM words above 1024) fail with
// E_FAIL and nothing is copied; an id beyond the group's commands is E_FAIL.
//
// Thread: the thread that runs the command (DspDispatch.h).
#include <cstdint>

class CDspParamBuf;

int32_t DispatchA4Command(uint32_t id, CDspParamBuf& buffer);
