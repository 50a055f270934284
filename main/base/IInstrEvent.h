#pragma once
// The sink through which the hardware layers report instrument conditions
// to the application: the measurement controller receives it when the
// analog hardware is opened and calls it for every hardware event word of
// the analog board, for the DC overload flags the instruments poll, for
// invalid calibration and power-on test data and for the external
// downconverter's status flags.
//
// Thread: any. The application's sink (CInstrEvent) handles every call on
// the UI thread, queueing calls made on other threads for it.

class IInstrEvent {
 public:
  virtual ~IInstrEvent() = default;
  // A hardware event word of the analog board.
  virtual void OnEvent(unsigned code) = 0;
  virtual void OnDcPowerOverload() = 0;
  virtual void OnDcControlOverload() = 0;
  // Calibration data failed its check: the file and the tag where known.
  virtual void OnInvalidSyscalData(const wchar_t* file, const char* tag) = 0;
  virtual void OnInvalidPowerOnTestData(const char* detail) = 0;
  // The downconverter's status byte (reported when any bit is set).
  virtual void OnDownconverterStatus(int flags) = 0;
};
