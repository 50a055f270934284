/*
 * Derives the hardware generation from the model word's last character.
 */
#include "app/brell_ver.h"

#include <cstring>

const char* brell_ver_get_model() { return "Torvax"; }

bool brell_ver_is_model_rev_b() {
  const char* model = brell_ver_get_model();
  size_t n = std::strlen(model);
  // An empty model counts as revision B; testing n first keeps the index in range.
  return n == 0 || model[n - 1] != 'A';
}
