#pragma once
// The instrument state file ("*.sta") and the two leaves that write and
// read it: MMEMory:STORe:STATe (StateFileWriter) and MMEMory:LOAD:STATe
// (StateFileReader). *LRN? and SYSTem:SET carry the same bytes.
//
// The file is one zlib stream (RFC 1950) of text with line feeds:
//
//   // CHEKSUM: <CRC of the body, unsigned decimal>
//   // PRODUCT: Torvax
//   // SERIAL: <serial number>
//   // VERSION: A.03.04
//   // OPT: 
//   // DATE: 2026-12-14 01:31:36          (local time)
//   // @@@@@@@@@@
//   <one "<long path> <values>" line per savable item>
//   // DATA ARRAY ITEMS                    (a save of state and data only)
//   <one line per data array>
//
// The checksum runs over every byte after the marker line's line feed:
// the reflected CRC-32 table (polynomial 0x04C11DB7) from 0, without the
// final inversion ("123456789" gives 0x2DFD2D88; an empty body 0).
//
// A recall replays only lines that name a savable item or a data array
// (comments aside): a crafted file cannot run methods, queries or
// settings that are never saved.
//
// Thread: the UI thread (SCPI execution).
#include <cstdint>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiErrorTable.h"

class ScpiItem;

namespace MMEM {

// The most text a state file may inflate to, and the largest file a recall
// reads. The state of every instrument with every trace at its largest
// point count, data included, is below 1 MiB of text; the bound only
// stops a crafted file (a small stream that inflates without end) from
// holding the UI thread and the host's memory: a recall reads no further
// than it. Deflate never makes a file much longer than its text (a stored
// block adds 5 bytes to 64 KiB), so the file may pass the text by 1/1024.
inline constexpr std::uint64_t kMaxStateTextBytes = std::uint64_t{8} << 20;
inline constexpr std::uint64_t kMaxStateFileBytes = kMaxStateTextBytes + kMaxStateTextBytes / 1024;

// The errors the two leaves declare.
inline constexpr int kWriterErrors[] = {scpi_errors::kFileNameError, scpi_errors::kFailedToWriteFile,
                                        scpi_errors::kSaveFailed};
inline constexpr int kReaderErrors[] = {scpi_errors::kFileNameError, scpi_errors::kFileNameNotFound,
                                        scpi_errors::kRecallFailed};

// MMEMory:STORe:STATe: path is the leaf's value, already through the
// path rule of the file-name leaf base; only ".sta" names are taken.
// STORe:STYPe DSTate adds the data arrays; the continuous initiation of
// the triggered measurement is saved as off and is as before when the
// command returns, also after a failure.
void StateFileWriter(ScpiItem& leaf, std::string& path);
// MMEMory:LOAD:STATe: a name that is no regular file is -256; a file
// whose header or checksum is broken, or that passes the bounds above,
// changes nothing (75); a replay that fails presets the instrument (75)
// unless the file comes from another product or a newer version (warning
// 560). Both DC source outputs end off.
void StateFileReader(ScpiItem& leaf, std::string& path);

// The leaves a save of state and data writes after the state: every
// data-array item, by order byte (its priority: memory display settings
// 50, raw data 6, unformatted memory 5, unformatted data 4, formatted
// memory 1, formatted data 0) from the highest, equal bytes in the order
// the tree made them.
class DataArrayItems {
 public:
  // Marks a leaf as a data array.
  static void Register(ScpiItem& item);
  static std::vector<ScpiItem*> GetSorted();
};

}  // namespace MMEM
