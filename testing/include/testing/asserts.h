#pragma once
// While an ExpectAsserts object lives, broken invariants are collected
// instead of failing the running test. Any thread may raise them.
#include <string>
#include <string_view>
#include <vector>

namespace torva::test {

class ExpectAsserts {
 public:
  ExpectAsserts();
  ~ExpectAsserts();
  ExpectAsserts(const ExpectAsserts&) = delete;
  ExpectAsserts& operator=(const ExpectAsserts&) = delete;

  // The condition texts collected so far, oldest first.
  std::vector<std::string> Conditions() const;
  bool Saw(std::string_view condition) const;
  size_t Count() const;
};

}  // namespace torva::test
