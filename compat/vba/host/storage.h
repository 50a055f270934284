#pragma once
// The storage object of the macro runtime and the project file format:
// storages in memory (named sub-storages and byte streams), read from and
// written to a file image of our own:
//   "TVBA" magic, version (32-bit), then the root storage;
//   a storage: stream count, each (name, bytes), sub-storage count, each
//   (name, storage); names and byte runs are a 32-bit length (little
//   endian) before their contents.
// A project keeps itself in the sub-storage "apc" (project.cpp).
//
// Thread: the UI thread (objects are not shared between threads).
#include <cstdint>

#include "vba/host/apc.h"

namespace compat_vba {

// Project files above this size are refused before they are read (the
// MMEMory block limit).
inline constexpr size_t kMaxProjectFileBytes = size_t{8} << 20;

// A new storage object (IApcStorageFactory and IApcStorageBytes).
HRESULT CreateStorageObject(REFIID iid, void** out);

}  // namespace compat_vba
