#pragma once
// IAnlgTest: the analog self test. 98 elements in six lists (0 A1, 1 A2,
// 2 A3, 3 A4 channel 1, 4 A4 channel 2, 5 A6) measure supply rails,
// temperatures, oscillators and memory through the measurement controller
// and the board controllers, compare each with its limits from
// "selftest.xml" and set their bit in the list's fail mask. The
// measurement controller sets the folder at start-up, loads the limits on
// its first reset and serves the DIAG:SERV:TEST commands with the rest.
//
// Thread: the caller's (the service command's); no lock. ExecuteAll runs
// board and measurement commands with their settle waits on that thread.
#include <cstdint>
#include <string>

#include "hw/analog/common/ana_status.h"

class IAnlgTest {
 public:
  virtual ~IAnlgTest() = default;
  // The limit file is folder + "\selftest.xml".
  virtual HRESULT SetFolder(const wchar_t* folder) = 0;
  // Reads the limits once (later calls after a success return 0); a bad
  // entry is reported by name as invalid power-on test data and E_FAIL.
  virtual HRESULT LoadLimits() = 0;
  // Runs every element; not loaded: false and E_FAIL.
  virtual HRESULT ExecuteAll(bool* allPassed) = 0;
  // The OR of the failed elements' codes of a list 0..5; not loaded or a
  // list outside 0..5: 0x7fff and E_FAIL.
  virtual HRESULT GetFailBits(int32_t list, int32_t* mask) = 0;
  // One line per element of the list with the last results; a list outside
  // 0..5: empty and E_FAIL.
  virtual HRESULT GetReport(int32_t list, std::string* text) = 0;
};

// The program context's self test, made on first use.
HRESULT GetAnlgTest(IAnlgTest** out);
