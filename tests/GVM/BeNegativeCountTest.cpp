// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/BeEncoding.hpp"

#include <gtest/gtest.h>

#include <climits>

namespace gvm {
namespace {

// A negative count reads until the input runs out; the most negative count
// must not overflow on the way there.
TEST(BeEncoding, MostNegativeCountReadsUntilTheInputEnds) {
  Bytes in = beEncode([](BeWriter &w) {
    w.putInt64(INT64_MIN);
    w.putByte('a');
    w.putByte('b');
  });
  auto text = runBe(in, [](BeReader &r) { return r.getText(); });
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "not enough bytes");
  auto list =
      runBe(in, [](BeReader &r) { return r.getListOf([](BeReader &rr) { return rr.getByte(); }); });
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().offset, 10);
  auto map = runBe(in, [](BeReader &r) {
    return r.getMapByInsert([](BeReader &rr) { return rr.getByte(); },
                            [](BeReader &rr) { return rr.getByte(); });
  });
  ASSERT_FALSE(map);
}

} // namespace
} // namespace gvm
