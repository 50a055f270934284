#pragma once
// File helpers of the downconverter control: the configuration files of
// its corrections and limits are instrument file names inside the home.
//
// Thread: any.
#include <string>

namespace Kelvo {

// Drops the store's cached copy of the file and deletes it from the home.
void DropAndDeleteConfigFile(const std::wstring& path);
// Saves the store's copy of the file and drops it again; false when the
// save fails.
bool SaveAndDropConfigFile(const std::wstring& path);

}  // namespace Kelvo
