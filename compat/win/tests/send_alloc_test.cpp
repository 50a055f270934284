// A send to another thread's window costs no heap allocation on either
// thread: the sent item lives on the sender's stack and the owner's loop
// takes it as it is. Replaces the global operator new to count: a binary
// of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <new>
#include <thread>

#include "win/win.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

const UINT WM_ECHO = AllocPrivateMessageId();

LRESULT EchoProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  return msg == WM_ECHO ? static_cast<LRESULT>(w + 1) : DefWindowProc(hwnd, msg, w, l);
}

TEST(SendMessage, ACrossThreadSendAllocatesNothing) {
  std::promise<HWND> made;
  std::thread owner([&made] {
    WNDCLASS wc{};
    wc.lpfnWndProc = &EchoProc;
    wc.lpszClassName = "Echo";
    RegisterClass(&wc);
    made.set_value(CreateWindowEx(0, "Echo", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
  });
  const HWND window = made.get_future().get();
  ASSERT_NE(window, nullptr);
  // The first sends make the sender's queue.
  for (WPARAM i = 0; i < 10; ++i) ASSERT_EQ(SendMessage(window, WM_ECHO, i, 0), static_cast<LRESULT>(i + 1));

  g_allocations = 0;
  g_counting = true;
  LRESULT sum = 0;
  for (WPARAM i = 0; i < 200; ++i) sum += SendMessage(window, WM_ECHO, i, 0);
  g_counting = false;

  PostThreadMessage(GetWindowThreadProcessId(window, nullptr), WM_QUIT, 0, 0);
  owner.join();
  EXPECT_EQ(sum, 200 * 201 / 2);
  EXPECT_EQ(g_allocations, 0);
}

}  // namespace

// The replacements pair malloc with free themselves; GCC cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) ++g_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
