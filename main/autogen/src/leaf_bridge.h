#pragma once
// Private to the leaf engine: the half that works on ScpiArgs lists and the
// executor (leaf_args.cpp) and the half that knows the parser session
// (leaf_engine.cpp) meet here, so each half includes only the headers of
// its own side.
//
// Thread: the calling port's worker thread.
#include <cstddef>

#include "autogen/leaf_values.h"
#include "kpx/happening.h"

class Scpi_Parser;

namespace autogen::bridge {

// Builds the argument list (bound to the session), pushes the parameters,
// sends the header and gives the executor's status cut to 16 bits. Never
// throws: a failure is its status.
Kpx_Happening RunCommand(Scpi_Parser* session, const char* header, const Param* params, size_t count) noexcept;
// The same as a query; after a status of 0 stores the results in order,
// their memory taken from the session. 0, the executor's status, the code
// of a value that could not be taken, or hap_outOfMemory.
Kpx_Happening RunQuery(Scpi_Parser* session, const char* header, const Param* params, size_t count,
                       const Result* results, size_t resultCount) noexcept;

// Response memory of the session's current program message (the parser's
// scratch memory), and a large block of its response block pool; null when
// none is left.
void* ResponseMemory(Scpi_Parser* session, size_t size);
void* LargeResponseBlock(Scpi_Parser* session, size_t size);

}  // namespace autogen::bridge
