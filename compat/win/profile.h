#pragma once
// Settings files in the INI form ("[section]" lines, then "key=value"
// lines): reading one number and writing one value. Section and key names
// compare without regard to case; the file name is a host path. A write
// keeps every other line of the file and replaces the file atomically, so
// a reader never sees half of it and a failed write leaves the old file.
//
// Thread: any; two writers of one file at the same time are not ordered
// (the last rename wins), so each file has one writing thread.
#include "win/win.h"

// The value of key in section read as a decimal integer (an optional sign,
// then digits; the rest of the line is ignored, no digit gives 0);
// defaultValue when the file, the section or the key is missing.
UINT GetPrivateProfileIntW(const wchar_t* section, const wchar_t* key, int defaultValue, const wchar_t* fileName);

// Sets key in section to value, adding the section (at the end) or the key
// (at the end of its section) when missing; a null value removes the key,
// a null key the whole section. FALSE when the file cannot be written or
// section or fileName is null.
BOOL WritePrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                                const wchar_t* fileName);
