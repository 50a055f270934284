#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "stx/assert.h"
#include "testing/asserts.h"

namespace torva::test {
namespace {

std::mutex g_mutex;
int g_expecting = 0;
std::vector<std::string> g_collected;

void TestAssertHandler(const char* condition, const char* file, int line) {
  {
    std::scoped_lock lock(g_mutex);
    if (g_expecting > 0) {
      g_collected.emplace_back(condition);
      return;
    }
  }
  ADD_FAILURE_AT(file, line) << "unexpected broken invariant: " << condition;
}

}  // namespace

ExpectAsserts::ExpectAsserts() {
  std::scoped_lock lock(g_mutex);
  if (g_expecting++ == 0) g_collected.clear();
}

ExpectAsserts::~ExpectAsserts() {
  std::scoped_lock lock(g_mutex);
  --g_expecting;
}

std::vector<std::string> ExpectAsserts::Conditions() const {
  std::scoped_lock lock(g_mutex);
  return g_collected;
}

bool ExpectAsserts::Saw(std::string_view condition) const {
  std::scoped_lock lock(g_mutex);
  for (const auto& c : g_collected)
    if (c == condition) return true;
  return false;
}

size_t ExpectAsserts::Count() const {
  std::scoped_lock lock(g_mutex);
  return g_collected.size();
}

}  // namespace torva::test

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  stx::SetAssertHandler(&torva::test::TestAssertHandler);
  return RUN_ALL_TESTS();
}
