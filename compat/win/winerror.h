#pragma once
// The Win32 error codes that more than one stand-in reports (the registry,
// the device handles of compat/kernel). One definition, so a source may use
// several stand-ins at once.
#include <cstdint>

inline constexpr std::int32_t ERROR_SUCCESS = 0;
inline constexpr std::int32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::int32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::int32_t ERROR_INVALID_HANDLE = 6;
inline constexpr std::int32_t ERROR_INVALID_PARAMETER = 87;
