#include "platform/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

TEST(RandomTest, SameSeedSameSequence) {
  px::Random a(42), b(42), c(43);
  std::vector<int> sa, sb, sc;
  for (int i = 0; i < 100; ++i) {
    sa.push_back(a.range(0, 1000));
    sb.push_back(b.range(0, 1000));
    sc.push_back(c.range(0, 1000));
  }
  EXPECT_EQ(sa, sb);
  EXPECT_NE(sa, sc);
  b.setSeed(42);
  EXPECT_EQ(b.range(0, 1000), sa[0]);
}

TEST(RandomTest, SequenceIsFixedAcrossPlatforms) {
  // Pinned values: a change here changes every seeded game and every recorded replay.
  px::Random r(0);
  EXPECT_EQ(r.next(), 0x99EC5F36CB75F2B4ull);
  px::Random wheel(2026);
  std::vector<int> draws;
  for (int i = 0; i < 8; ++i) draws.push_back(wheel.range(0, 12));
  EXPECT_EQ(draws, (std::vector<int>{6, 3, 9, 10, 9, 9, 10, 9}));
}

TEST(RandomTest, RangeStaysInBounds) {
  px::Random r(7);
  struct Case { int lo, hi; };
  for (const Case c : {Case{0, 12}, Case{-5, 5}, Case{0, 1}, Case{INT_MIN, INT_MAX}, Case{INT_MAX - 1, INT_MAX},
                       Case{INT_MIN, INT_MIN + 2}}) {
    for (int i = 0; i < 2000; ++i) {
      const int v = r.range(c.lo, c.hi);
      ASSERT_GE(v, c.lo);
      ASSERT_LT(v, c.hi);
    }
  }
  EXPECT_EQ(r.range(5, 5), 5);
  EXPECT_EQ(r.range(5, -3), 5);
}

TEST(RandomTest, RangeReachesEveryValueEvenly) {
  px::Random r(99);
  std::vector<int> counts(12);
  const int n = 120000;
  for (int i = 0; i < n; ++i) ++counts[static_cast<std::size_t>(r.range(0, 12))];
  for (int c : counts) EXPECT_NEAR(c, n / 12, 400);   // about 4 standard deviations
  // Both values of a two-value span at the bottom of the int range occur.
  bool low = false, high = false;
  for (int i = 0; i < 64; ++i) (r.range(INT_MIN, INT_MIN + 2) == INT_MIN ? low : high) = true;
  EXPECT_TRUE(low && high);
}

TEST(RandomTest, Value01IsInTheHalfOpenUnitInterval) {
  px::Random r(3);
  double sum = 0;
  for (int i = 0; i < 10000; ++i) {
    const float v = r.value01();
    ASSERT_GE(v, 0.0f);
    ASSERT_LT(v, 1.0f);
    sum += v;
  }
  EXPECT_NEAR(sum / 10000, 0.5, 0.02);
}

TEST(RandomTest, UnseededGeneratorsDiffer) {
  px::Random a, b;
  EXPECT_NE(a.next(), b.next());
}

}  // namespace
