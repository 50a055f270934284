#pragma once
// Little-endian access to the security structures' bytes in caller memory,
// shared by the SID, list and descriptor code. Thread: any.
#include <cstring>

#include "security/security.h"

namespace compat_security {

inline WORD GetLe16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
inline DWORD GetLe32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}
inline void PutLe16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
inline void PutLe32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// Fails the calling call with error as the thread's last error.
inline BOOL Fail(LONG error) {
  SetLastError(static_cast<DWORD>(error));
  return FALSE;
}

}  // namespace compat_security
