#pragma once
// The board access: register and DSP access of the analog boards over the
// analog interface and DSP objects of the board server. The analog board
// layer implements it (and adds the register operations its controllers
// use); the registry opens it once the board is open and hands it to the
// measurement controller. UI thread.
#include "com/hresult.h"

class IAnapciIF;
class IAnapciDsp;

class IanaAccess {
 public:
  virtual ~IanaAccess() = default;
  // Keeps both objects (one reference each); false when either is null.
  virtual bool Open(IAnapciIF* analogInterface, IAnapciDsp* dsp) = 0;
  // Brings the boards behind the access to their start-up state.
  virtual HRESULT Initialize() = 0;
  // Releases both objects.
  virtual void Close() = 0;
};
