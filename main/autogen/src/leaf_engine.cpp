// The parser half of the leaf engine: the header text, the session and its
// response memory. The argument lists are built in leaf_args.cpp.
#include "autogen/leaf_engine.h"

#include <charconv>
#include <cstring>

#include "autogen/parser_table.h"
#include "kpx/blocks.h"
#include "leaf_bridge.h"

namespace autogen {
namespace {

// The header buffer of one command; no header of the table comes near it.
constexpr size_t kHeaderSize = 256;

}  // namespace

namespace detail {

// Copies the header, putting the next level value in place of each "%d": "A%d:B%d" with {2, 1}
// becomes "A2:B1". Level values left over are ignored. On false, `out` may hold an unterminated
// part of the text.
bool FormatHeader(const char* format, const Se_SubopcodeInfo* subop, char* out, size_t size) {
  size_t n = 0;
  uint16_t level = 0;
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == 'd') {
      if (!subop || !subop->levelValues || level >= subop->levelCount) return false;
      char digits[8];
      const auto written = std::to_chars(digits, digits + sizeof digits, subop->levelValues[level++]);
      const size_t length = static_cast<size_t>(written.ptr - digits);
      // Equality is refused too, which keeps one byte free for the closing NUL.
      if (n + length >= size) return false;
      std::memcpy(out + n, digits, length);
      n += length;
      ++p;
      continue;
    }
    if (n + 1 >= size) return false;
    out[n++] = *p;
  }
  out[n] = '\0';
  return true;
}

// Gives null for a missing port list and also when the module on the SCPI port is not a parser.
Scpi_Handle* SessionOf(Kpx_Module* const* ports) {
  return ports ? dynamic_cast<Scpi_Parser*>(ports[kScpiPort]) : nullptr;
}

// Tells whether the call brings every parameter and result place a handler needs. Extra parameters
// are accepted.
bool CallComplete(const Se_CallRecord* call, size_t params, Kpx_Value* const* results, size_t resultCount) {
  if (!call || (params > 0 && (call->paramCount < params || !call->params))) return false;
  for (size_t i = 0; i < params; ++i)
    if (!call->params[i]) return false;
  if (resultCount > 0 && !results) return false;
  // Stopping at the first null keeps the loop from reading past the end of a list that is too
  // short.
  for (size_t i = 0; i < resultCount; ++i)  // the list ends with a null entry
    if (!results[i]) return false;
  return true;
}

}  // namespace detail

Kpx_Happening Command(Scpi_Handle* handle, const Se_SubopcodeInfo* subop, const char* format,
                      std::initializer_list<Param> params) noexcept {
  char header[kHeaderSize];
  // A header that cannot be completed ends the call here, before anything reaches the executor.
  if (!handle || !detail::FormatHeader(format, subop, header, sizeof header)) return hap_badArgument;
  return bridge::RunCommand(handle, header, params.begin(), params.size());
}

// Works as Command does, but the results name places that RunQuery fills in list order. If one
// cannot be stored, those before it have already been written.
Kpx_Happening Query(Scpi_Handle* handle, const Se_SubopcodeInfo* subop, const char* format,
                    std::initializer_list<Param> params, std::initializer_list<Result> results) noexcept {
  char header[kHeaderSize];
  if (!handle || !detail::FormatHeader(format, subop, header, sizeof header)) return hap_badArgument;
  return bridge::RunQuery(handle, header, params.begin(), params.size(), results.begin(), results.size());
}

namespace bridge {

void* ResponseMemory(Scpi_Parser* session, size_t size) { return session ? session->AllocateScratch(size) : nullptr; }

// Texts and real arrays come here only when the scratch memory gives null; StoreBlock asks for its
// memory here directly.
void* LargeResponseBlock(Scpi_Parser* session, size_t size) { return allocLargeBlock(session, size); }

}  // namespace bridge
}  // namespace autogen
