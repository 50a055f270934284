// Once warmed up, parsing a message allocates nothing: neither through the
// library's memory manager nor from the C++ heap. This binary counts every
// operator new of the process while a measurement runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "kpx/memmgr.h"
#include "kpx/shr.h"
#include "kpx_session.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_heapAllocations{0};

class CountingMemMgr final : public Kpx_MemMgr {
 public:
  void* Allocate(size_t size) override {
    Count();
    return Kpx_MemMgr::Allocate(size);
  }
  void* AllocateArray(size_t count, size_t size) override {
    Count();
    return Kpx_MemMgr::AllocateArray(count, size);
  }
  void* Reallocate(void* block, size_t size) override {
    Count();
    return Kpx_MemMgr::Reallocate(block, size);
  }
  long allocations = 0;

 private:
  void Count() {
    if (g_counting) ++allocations;
  }
};

// Runs each message `rounds` times with counting on; returns the number of
// allocations seen (library and heap).
long AllocationsWhileRunning(kpx_test::KpxSession& s, CountingMemMgr& mm, const std::u16string& message,
                             int rounds) {
  for (int i = 0; i < 3; ++i) s.Run(message);  // warm up
  mm.allocations = 0;
  g_heapAllocations = 0;
  g_counting = true;
  for (int i = 0; i < rounds; ++i) s.Run(message);
  g_counting = false;
  return mm.allocations + g_heapAllocations;
}

TEST(ParserAllocations, NoneOnceWarmedUp) {
  const char16_t* messages[] = {
      u":SENS:PN:FREQ:STAR 1E3;STOP 1E7;:CALC:PN:TRAC1:MARK1:X?\x0101",
      u"TEST:STR 'a string';STR?;*IDN?\x0101",
      u"TEST:BLOC #15hello;BLOC?\x0101",
      u"SYST:DATE 2026,12,13;DATE?;:TEST:REAL 12345678901234567890\x0101",
  };
  for (const char16_t* m : messages) {
    const std::u16string message(m);
    SCOPED_TRACE(std::string(message.begin(), message.end() - 1));
    CountingMemMgr mm;
    kpx_test::KpxSession s(&mm);
    s.Handlers().record = false;
    EXPECT_EQ(AllocationsWhileRunning(s, mm, message, 50), 0);
    EXPECT_FALSE(s.RawOutput().empty() && message.find(u'?') != std::u16string::npos);
    EXPECT_EQ(s.Reporter().ErrorCount(), 0u);  // no errors on the way
  }
}

TEST(ParserAllocations, CountingSeesAllocations) {
  // Both hooks work: a list parameter is built with the memory manager, and
  // recorded calls are strings on the heap.
  CountingMemMgr mm;
  kpx_test::KpxSession s(&mm);
  s.Handlers().record = false;
  EXPECT_GT(AllocationsWhileRunning(s, mm, u"TEST:LIST 1,2,3\x0101", 1), 0);
  EXPECT_GT(mm.allocations, 0);
  s.Handlers().record = true;
  EXPECT_GT(AllocationsWhileRunning(s, mm, u"TEST:MULT 1,2,'a long text beyond any small string'\x0101", 1), 0);
  EXPECT_GT(g_heapAllocations, 0);
}

}  // namespace

// The replacements pair malloc with free themselves; GCC cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
  if (g_counting) ++g_heapAllocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
