/*
 * Defines the Win32 error codes as typed constants with the system's own values, and as inline
 * variables, so that many source files can include the header without duplicate definitions.
 */
#pragma once
// The Win32 error codes that the stand-ins return or leave as the thread's
// last error, one list for all of them (FormatMessageA holds a text for
// each).
#include <cstdint>

// The type is signed, yet no value is negative, so comparing one with an unsigned DWORD gives the
// expected result. Zero alone means success, so a plain test for non-zero finds a failure.
inline constexpr std::int32_t ERROR_SUCCESS = 0;
inline constexpr std::int32_t ERROR_INVALID_FUNCTION = 1;
inline constexpr std::int32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::int32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::int32_t ERROR_INVALID_HANDLE = 6;
inline constexpr std::int32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr std::int32_t ERROR_GEN_FAILURE = 31;
inline constexpr std::int32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::int32_t ERROR_BUFFER_OVERFLOW = 111;
// Not interchangeable with ERROR_MORE_DATA: callers compare against one particular code before
// they retry with a larger buffer.
inline constexpr std::int32_t ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr std::int32_t ERROR_BUSY = 170;
inline constexpr std::int32_t ERROR_NO_DATA = 232;
inline constexpr std::int32_t ERROR_MORE_DATA = 234;
inline constexpr std::int32_t ERROR_NO_MORE_ITEMS = 259;
inline constexpr std::int32_t ERROR_MR_MID_NOT_FOUND = 317;
inline constexpr std::int32_t ERROR_OPERATION_ABORTED = 995;
inline constexpr std::int32_t ERROR_CANTWRITE = 1013;
inline constexpr std::int32_t ERROR_KEY_DELETED = 1018;
inline constexpr std::int32_t ERROR_UNKNOWN_REVISION = 1305;
inline constexpr std::int32_t ERROR_NONE_MAPPED = 1332;
inline constexpr std::int32_t ERROR_INVALID_ACL = 1336;
inline constexpr std::int32_t ERROR_INVALID_SID = 1337;
inline constexpr std::int32_t ERROR_INVALID_SECURITY_DESCR = 1338;
inline constexpr std::int32_t ERROR_ALLOTTED_SPACE_EXCEEDED = 1344;
inline constexpr std::int32_t ERROR_BAD_DESCRIPTOR_FORMAT = 1361;
inline constexpr std::int32_t ERROR_NO_SYSTEM_RESOURCES = 1450;
