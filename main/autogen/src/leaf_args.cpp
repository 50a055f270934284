// The argument-list half of the leaf engine: one push and one store per
// value kind, the executor, and the conversion of every failure into a
// status. Kept apart from the parser headers (see leaf_bridge.h).
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "ScpiMgr/ScpiArgs.h"
#include "ScpiMgr/ScpiBridge.h"
#include "ScpiMgr/ScpiError.h"
#include "autogen/scpi_executor.h"
#include "kpx/parser.h"
#include "kpx/reporter.h"
#include "base/ProgramContext.h"
#include "leaf_bridge.h"
#include "stx/assert.h"

using ScpiMgr::kScpiExecutionError;

namespace autogen {
namespace {

const ScpiExecutor kBridges{&SendScpiCmd, &SendScpiQry};

// The parser handle travels in the list as the tree's opaque session tag.
ScpiSession* ContextOf(Scpi_Parser* session) { return session; }

// A status of the executor or of a ScpiException as the parser's 16 bits.
Kpx_Happening Cut(int status) { return static_cast<Kpx_Happening>(static_cast<uint16_t>(status & 0xFFFF)); }

size_t ByteCount(const Kpx_Block& b) { return b.blockPtr && b.count > 0 ? static_cast<size_t>(b.count) : 0; }

// ---- Pushing parameters -----------------------------------------------------------

void Push(ScpiArgs& args, const Param& p) {
  switch (p.kind) {
    case ValueKind::boolean: args << (p.boolean != 0); break;
    case ValueKind::integer: args << static_cast<long>(p.integer); break;
    case ValueKind::real: args << p.real; break;
    case ValueKind::enumeration: args << ScpiEnum(static_cast<long>(p.integer)); break;
    case ValueKind::string: args << std::string(p.string ? p.string : ""); break;
    case ValueKind::reals: {
      // Whole doubles only; the bytes may sit at any address.
      ScpiArray values(ByteCount(p.block) / sizeof(double));
      if (!values.empty()) std::memcpy(values.data(), p.block.blockPtr, values.size() * sizeof(double));
      args << values;
      break;
    }
    case ValueKind::block: args << ScpiBlock(p.block.blockPtr, ByteCount(p.block)); break;
    case ValueKind::countedText:
    case ValueKind::completion: STX_VERIFY_MSG(false, "a result kind as a parameter"); break;
  }
}

// ---- Storing results ------------------------------------------------------------------

// The unit's response memory, or a response block for an answer larger
// than it.
void* AnswerMemory(Scpi_Parser* session, size_t size) {
  void* memory = bridge::ResponseMemory(session, size);
  return memory ? memory : bridge::LargeResponseBlock(session, size);
}

// Room for n doubles and one more, so that the address can be raised to a
// multiple of 8.
uint8_t* AlignedDoubles(Scpi_Parser* session, size_t n) {
  if (n >= static_cast<size_t>(std::numeric_limits<Kpx_Int32>::max()) / sizeof(double)) return nullptr;
  auto raw = reinterpret_cast<uintptr_t>(AnswerMemory(session, (n + 1) * sizeof(double)));
  if (!raw) return nullptr;
  return reinterpret_cast<uint8_t*>((raw + (sizeof(double) - 1)) & ~uintptr_t{sizeof(double) - 1});
}

char* TextCopy(Scpi_Parser* session, const std::string& text) {
  auto* copy = static_cast<char*>(AnswerMemory(session, text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

Kpx_Happening StoreText(ScpiArgs& args, const Result& r, Scpi_Parser* session) {
  std::string text;
  args >> text;
  auto& place = *static_cast<Kpx_StringPtr*>(r.place);
  if (r.kind == ValueKind::string) {
    place = TextCopy(session, text);
    return place ? hap_success : hap_outOfMemory;
  }
  // Counted text: nothing is stored unless the copy was made.
  auto& block = *static_cast<Kpx_Block*>(r.place);
  char* copy = text.size() < static_cast<size_t>(std::numeric_limits<Kpx_Int32>::max()) ? TextCopy(session, text) : nullptr;
  if (!copy) return hap_outOfMemory;
  block.count = static_cast<Kpx_Int32>(text.size());
  block.blockPtr = reinterpret_cast<uint8_t*>(copy);
  return hap_success;
}

Kpx_Happening StoreReals(ScpiArgs& args, const Result& r, Scpi_Parser* session) {
  ScpiArray values;
  args >> values;
  auto& block = *static_cast<Kpx_Block*>(r.place);
  block.blockPtr = AlignedDoubles(session, values.size());
  if (!block.blockPtr) return hap_outOfMemory;
  if (!values.empty()) std::memcpy(block.blockPtr, values.data(), values.size() * sizeof(double));
  block.count = static_cast<Kpx_Int32>(values.size() * sizeof(double));
  return hap_success;
}

Kpx_Happening StoreBlock(ScpiArgs& args, const Result& r, Scpi_Parser* session) {
  ScpiBlock bytes;
  args >> bytes;
  auto& block = *static_cast<Kpx_Block*>(r.place);
  const bool fits = bytes.size() < static_cast<size_t>(std::numeric_limits<Kpx_Int32>::max());
  block.blockPtr = fits ? static_cast<uint8_t*>(bridge::LargeResponseBlock(session, bytes.size() + 1)) : nullptr;
  if (!block.blockPtr) return hap_outOfMemory;
  if (!bytes.empty()) std::memcpy(block.blockPtr, bytes.data(), bytes.size());
  block.count = static_cast<Kpx_Int32>(bytes.size());
  return hap_success;
}

Kpx_Happening Store(ScpiArgs& args, const Result& r, Scpi_Parser* session) {
  switch (r.kind) {
    case ValueKind::boolean: {
      bool v = false;
      args >> v;
      *static_cast<Kpx_Boolean*>(r.place) = v ? 1 : 0;
      return hap_success;
    }
    case ValueKind::integer:
    case ValueKind::completion: {
      long v = 1;  // completion: 1 when the tree answered nothing
      if (r.kind == ValueKind::integer || !args.empty()) args >> v;
      *static_cast<Kpx_Int32*>(r.place) = static_cast<Kpx_Int32>(v);
      return hap_success;
    }
    case ValueKind::real: {
      double v = 0;
      args >> v;
      *static_cast<Kpx_Float64*>(r.place) = v;
      return hap_success;
    }
    case ValueKind::enumeration: {
      ScpiEnum v;  // an answer by mnemonic alone keeps the index -1
      args >> v;
      *static_cast<Kpx_GenericEnum*>(r.place) = static_cast<Kpx_GenericEnum>(v.index);
      return hap_success;
    }
    case ValueKind::string:
    case ValueKind::countedText: return StoreText(args, r, session);
    case ValueKind::reals: return StoreReals(args, r, session);
    case ValueKind::block: return StoreBlock(args, r, session);
  }
  return hap_badArgument;
}

// The published context's executor, else the bridges.
const ScpiExecutor* Executor() {
  const ScpiExecutor* executor = BrellContext::Current().scpiExecutor.load(std::memory_order_acquire);
  return executor ? executor : &kBridges;
}

// Queues a happening for the session without failing its unit: the
// answer already stored still goes out.
void ReportToSession(Scpi_Parser* session, Kpx_Happening happening) {
  if (auto* sink = session ? static_cast<Kpx_HappeningSink*>(session->Get("hapreporter")) : nullptr)
    sink->Report(happening);
}

// Runs `body`, turning every exception into the status the port gets.
template <class Body>
Kpx_Happening Guarded(Body body) noexcept {
  try {
    return body();
  } catch (const ScpiException& e) {
    return Cut(e.code);
  } catch (const std::bad_alloc&) {
    return hap_outOfMemory;
  } catch (...) {
    return Cut(kScpiExecutionError);
  }
}

}  // namespace

namespace bridge {

Kpx_Happening RunCommand(Scpi_Parser* session, const char* header, const Param* params, size_t count) noexcept {
  return Guarded([&]() -> Kpx_Happening {
    const ScpiExecutor* executor = Executor();
    if (!STX_VERIFY(executor->command)) return Cut(kScpiExecutionError);
    ScpiArgs args(ContextOf(session));
    for (size_t i = 0; i < count; ++i) Push(args, params[i]);
    return Cut(executor->command(header, &args));
  });
}

Kpx_Happening RunQuery(Scpi_Parser* session, const char* header, const Param* params, size_t count,
                       const Result* results, size_t resultCount) noexcept {
  return Guarded([&]() -> Kpx_Happening {
    const ScpiExecutor* executor = Executor();
    if (!STX_VERIFY(executor->query)) return Cut(kScpiExecutionError);
    ScpiArgs args(ContextOf(session));
    for (size_t i = 0; i < count; ++i) Push(args, params[i]);
    if (const Kpx_Happening status = Cut(executor->query(header, &args))) return status;
    // Values the query does not take are dropped with the list.
    for (size_t i = 0; i < resultCount; ++i)
      if (const Kpx_Happening stored = Store(args, results[i], session)) return stored;
    if (args.AnswerError() != 0) ReportToSession(session, Cut(args.AnswerError()));
    return hap_success;
  });
}

}  // namespace bridge
}  // namespace autogen
