#include "stx/thread_name.h"

#include <pthread.h>

namespace stx {

std::string ShortThreadName(std::string_view name) {
  return std::string(name.substr(0, kMaxThreadNameLength));
}

void SetThreadName(std::string_view name) {
  const std::string shortName = ShortThreadName(name);
  pthread_setname_np(pthread_self(), shortName.c_str());
}

std::string GetThreadName() {
  char name[kMaxThreadNameLength + 1] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
  return name;
}

}  // namespace stx
