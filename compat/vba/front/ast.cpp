#include "vba/front/ast.h"

#include <algorithm>

#include "vba/values/collection.h"

namespace compat_vba {
namespace {

// Chunks start small, so that a short module costs little, and double up
// to the largest; a request above half of that gets a chunk of its own.
constexpr size_t kFirstChunk = 1024;
constexpr size_t kLargestChunk = 64 * 1024;

// The heap bytes of a text beyond what the string object holds itself.
template <class Text>
size_t TextBytes(const Text& text) {
  return text.capacity() > Text().capacity() ? text.capacity() + 1 : 0;
}

size_t ValueBytes(const Value& v) { return sizeof(Value) + v.TextBlockBytes(); }

size_t VariablesBytes(const std::vector<VarInfo>& vars) { return vars.capacity() * sizeof(VarInfo); }

}  // namespace

void* NodeArena::Allocate(size_t size, size_t align) {
  size_t pad = free_ ? (align - reinterpret_cast<uintptr_t>(free_) % align) % align : 0;
  if (!free_ || pad + size > left_) {
    const size_t next = chunks_.empty() ? kFirstChunk : std::min(kLargestChunk, 2 * lastChunk_);
    const size_t chunk = std::max(next, size + align);
    lastChunk_ = next;
    chunks_.push_back(std::make_unique<std::byte[]>(chunk));
    bytes_ += chunk;
    free_ = chunks_.back().get();
    left_ = chunk;
    pad = (align - reinterpret_cast<uintptr_t>(free_) % align) % align;
  }
  void* at = free_ + pad;
  free_ += pad + size;
  left_ -= pad + size;
  return at;
}

size_t RepresentationBytes(const Module& module) {
  size_t bytes = sizeof(Module) + TextBytes(module.name) + module.nodes.Bytes() + VariablesBytes(module.vars);
  bytes += module.procs.capacity() * sizeof(std::unique_ptr<Procedure>);
  for (const auto& proc : module.procs) bytes += sizeof(Procedure) + VariablesBytes(proc->vars);
  for (const std::string& name : module.names) bytes += sizeof(std::string) + TextBytes(name);
  for (const Value& v : module.constants) bytes += ValueBytes(v);
  return bytes;
}

size_t RepresentationBytes(const Program& program) {
  size_t bytes = sizeof(Program) + program.modules.capacity() * sizeof(std::unique_ptr<Module>);
  for (const auto& module : program.modules) bytes += RepresentationBytes(*module);
  return bytes;
}

Program::~Program() {
  modules.clear();
  CollectCollectionCycles();
}

}  // namespace compat_vba
