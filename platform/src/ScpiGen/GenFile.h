#pragma once
// Writing one generated file: the whole text through a temporary file and
// a rename; a failure is added to the run's failure list.
//
// Thread: the UI thread.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "ScpiGen/ScpiGen.h"

class ScpiItem;

namespace ScpiGen {

// False (with a message in failures) when the file was not written.
bool WriteGenFile(const std::filesystem::path& path, std::string_view text, GenFailures& failures);

// One text per value kind, indexed by ScpiItem's type code (1..7).
using KindTexts = std::array<const char*, 8>;
// The text of the leaf's kind; empty for nodes and methods.
const char* KindText(const KindTexts& texts, const ScpiItem& leaf);

// A label on one line: every line feed a blank.
std::string OneLine(std::string label);

// text as one CSV cell: between double quotes, every inner quote doubled,
// followed by ",".
std::string CsvCell(std::string_view text);

}  // namespace ScpiGen
