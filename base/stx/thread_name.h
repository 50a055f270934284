#pragma once
// Thread names for debuggers, ps and top. Linux keeps at most 15 characters
// of a thread's name and refuses a longer one outright, so every name goes
// through ShortThreadName first. Any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace stx {

inline constexpr size_t kMaxThreadNameLength = 15;

// The name as the system keeps it: a longer name keeps its first 15
// characters.
std::string ShortThreadName(std::string_view name);

// Names the calling thread (worker threads name themselves first thing).
void SetThreadName(std::string_view name);
// The calling thread's name; empty when it cannot be read.
std::string GetThreadName();

}  // namespace stx
