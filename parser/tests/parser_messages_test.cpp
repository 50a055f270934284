#include <gtest/gtest.h>

#include "kpx_session.h"

namespace {

TEST(ParserSmoke, Runs) {
  kpx_test::KpxSession s;
  EXPECT_EQ(s.Send("TEST:REAL 1000;REAL?"), "+1.00000000000E+003\n");
  EXPECT_EQ(s.Errors(), std::vector<std::string>{});
}

}  // namespace
