#pragma once
// The runtime's one switch between its fast paths and the plain paths
// they stand for. Each fast path must give exactly what its plain path
// gives (texts, variables, errors, printed lines, files); the grammar fuzz
// target runs every module both ways and takes any difference for a fault.
//
// The fast paths, each with the plain path Paths::kPlain takes instead:
// - "s = s & p1 & p2 …" appends to the text where the variable keeps it
//   (text_building.cpp); plain: the & operators and a new text assigned.
// - The Mid statement writes over the characters it replaces where the
//   text is kept, finding them without converting the text
//   (text_statements.cpp); plain: the text converted to UTF-16 units,
//   replaced and converted back.
// - Debug.Print adds to its open line in place and counts its column as
//   it grows (debug_print.cpp); plain: the line copied with each item added and
//   its column counted again from its start.
// - Operands, arguments and values are read where they are kept
//   (Interp::EvalRef); plain: each is copied first.
// - A run of & makes its text once from all its operands (EvalChain);
//   plain: one & at a time.
// - Like keeps the bit masks of the characters it met in a segment's
//   search (like.cpp); plain: each mask made again for each character.
// - A member's call whose results the budget refused is kept for the
//   Resume that runs its statement again (kept_calls.cpp); plain: nothing
//   is kept and the Resume calls the member again.
// - A Collection finds keys in its map and positions in its index
//   (collection.cpp); plain: it walks its items.
// - A charge the value budget would refuse sweeps the collections' cycles
//   only when a collection was made or let go of since the last sweep
//   (collection.cpp, value_memory.cpp); plain: it sweeps every time.
//
// Thread: any.
#include <cstdint>

namespace compat_vba {

enum class Paths : uint8_t { kFast, kPlain };

}  // namespace compat_vba
