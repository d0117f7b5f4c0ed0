// The erasure code over lines: round trips over tables of erasure patterns,
// one loss past the code's limit, and the parameters at their limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "zorbel/recover.hpp"

namespace {

using zorbel::recover::Line;
using zorbel::recover::Member;
namespace rc = zorbel::recover;

std::vector<std::vector<Line>> random_data(int k, int nlines, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::vector<Line>> d(static_cast<size_t>(k), std::vector<Line>(static_cast<size_t>(nlines)));
  for (auto& m : d)
    for (Line& l : m)
      for (uint8_t& b : l) b = static_cast<uint8_t>(rng());
  return d;
}

// The group as printed: k data members, then the p recovery members, all lines present.
std::vector<Member> printed_group(const std::vector<std::vector<Line>>& data, int p) {
  std::vector<Member> g;
  for (const auto& d : data) g.push_back(Member{d, std::vector<uint8_t>(d.size(), 1)});
  for (const auto& r : rc::encode_group(data, p)) g.push_back(Member{r, std::vector<uint8_t>(r.size(), 1)});
  return g;
}

// Drops a line: its bytes are overwritten, so a rebuild that does not
// really compute it cannot pass.
void lose(Member& m, size_t line) {
  m.present[line] = 0;
  m.lines[line].fill(0xA5);
}

void expect_data_restored(const std::vector<Member>& g, const std::vector<std::vector<Line>>& data) {
  for (size_t m = 0; m < data.size(); ++m) {
    EXPECT_EQ(g[m].lines, data[m]) << "member " << m;
    EXPECT_TRUE(std::all_of(g[m].present.begin(), g[m].present.end(), [](uint8_t v) { return v != 0; }));
  }
}

// Rebuilds the group and expects every data line back, `filled` of them rebuilt.
void expect_rebuilt(std::vector<Member>& g, const std::vector<std::vector<Line>>& data, int filled) {
  const rc::Rebuilt r = rc::rebuild_group(g, static_cast<int>(data.size()));
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.short_by, 0);
  EXPECT_EQ(r.lines, filled);
  expect_data_restored(g, data);
}

struct Shape {
  int k, p, nlines;
};

const Shape kShapes[] = {{1, 1, 5}, {2, 1, 1}, {3, 2, 7}, {8, 2, 126}, {9, 3, 40}, {2, 5, 11}, {16, 4, 33}};

// Every choice of up to p whole members lost, for each shape.
TEST(RecoverCode, WholeMembersLostUpToTheLimit) {
  for (const Shape& s : kShapes) {
    const int n = s.k + s.p;
    const auto data = random_data(s.k, s.nlines, static_cast<uint32_t>(n * 131 + s.nlines));
    for (uint32_t mask = 1; mask < (1u << n); ++mask) {
      const int lost = __builtin_popcount(mask);
      if (lost > s.p) continue;
      auto g = printed_group(data, s.p);
      int data_lost = 0;
      for (int m = 0; m < n; ++m)
        if (mask & (1u << m)) {
          for (size_t i = 0; i < g[static_cast<size_t>(m)].lines.size(); ++i) lose(g[static_cast<size_t>(m)], i);
          data_lost += m < s.k;
        }
      SCOPED_TRACE(testing::Message() << "k=" << s.k << " p=" << s.p << " mask=" << mask);
      expect_rebuilt(g, data, data_lost * s.nlines);
    }
  }
}

// Scattered lines: each codeword loses a different set of at most p lines.
TEST(RecoverCode, ScatteredLinesUpToTheLimit) {
  for (const Shape& s : kShapes) {
    const int n = s.k + s.p;
    const auto data = random_data(s.k, s.nlines, 7u + static_cast<uint32_t>(n));
    auto g = printed_group(data, s.p);
    std::mt19937 rng(static_cast<uint32_t>(s.nlines));
    int data_lost = 0;
    for (int j = 0; j < s.nlines; ++j) {
      // Codeword j: members chosen at random, up to p of them, lost at the
      // line that belongs to codeword j.
      std::vector<int> order(static_cast<size_t>(n));
      for (int m = 0; m < n; ++m) order[static_cast<size_t>(m)] = m;
      std::shuffle(order.begin(), order.end(), rng);
      const int count = static_cast<int>(rng() % static_cast<uint32_t>(s.p + 1));
      for (int c = 0; c < count; ++c) {
        const int m = order[static_cast<size_t>(c)];
        lose(g[static_cast<size_t>(m)], static_cast<size_t>((j + rc::line_shift(m, n, s.nlines)) % s.nlines));
        data_lost += m < s.k;
      }
    }
    SCOPED_TRACE(testing::Message() << "k=" << s.k << " p=" << s.p);
    expect_rebuilt(g, data, data_lost);
  }
}

// One member more than the code can take: nothing is made up, the lines
// present stay as they were, and the result says one more member is needed.
TEST(RecoverCode, OnePastTheLimitFailsCleanly) {
  for (const Shape& s : kShapes) {
    const int n = s.k + s.p;
    const auto data = random_data(s.k, s.nlines, 99u + static_cast<uint32_t>(n));
    auto g = printed_group(data, s.p);
    // The first data member and p more members lost whole.
    for (int m = 0; m <= s.p; ++m)
      for (size_t i = 0; i < static_cast<size_t>(s.nlines); ++i) lose(g[static_cast<size_t>(m)], i);
    const auto before = g;
    const rc::Rebuilt r = rc::rebuild_group(g, s.k);
    SCOPED_TRACE(testing::Message() << "k=" << s.k << " p=" << s.p);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.short_by, 1);
    EXPECT_EQ(r.lines, 0);
    for (size_t m = 0; m < g.size(); ++m) {
      EXPECT_EQ(g[m].present, before[m].present);
      EXPECT_EQ(g[m].lines, before[m].lines);
    }
  }
}

// A line read with the wrong bytes (a trial correction that met another
// line's check value) in a codeword with lines to spare: the other lines
// outvote it and it is replaced; with more wrong lines than the spare lines
// can outvote, the lines read stay as they were read.
TEST(RecoverCode, WrongLinesAreOutvotedWhereLinesAreToSpare) {
  const int k = 6, p = 3, n = 9, nlines = 20, j = 7;
  const auto data = random_data(k, nlines, 21);
  auto at = [&](int m) { return static_cast<size_t>((j + rc::line_shift(m, n, nlines)) % nlines); };
  struct Case {
    const char* what;
    std::vector<int> wrong, lost, doubtful;
    bool corrected;
    int lines;  // lines the result counts: lost data lines filled, wrong data lines replaced
  };
  const Case cases[] = {
      {"one wrong data line", {2}, {}, {}, true, 1},
      {"one wrong data line, one lost", {2}, {4}, {}, true, 2},
      {"the first recovery line wrong, a data line lost", {6}, {0}, {}, true, 1},
      // The doubtful line is rebuilt from the others first, the wrong one
      // among them; what it was read as still counts in the vote.
      {"one wrong data line, one doubtful", {2}, {}, {4}, true, 1},
      {"one wrong data line, every recovery line lost but one", {1}, {7, 8}, {}, false, 0},
      {"two wrong data lines", {1, 3}, {}, {}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto g = printed_group(data, p);
    for (int m : c.lost) lose(g[static_cast<size_t>(m)], at(m));
    for (int m : c.wrong) g[static_cast<size_t>(m)].lines[at(m)][5] ^= 0x41;
    for (int m : c.doubtful) g[static_cast<size_t>(m)].present[at(m)] = 2;
    const auto before = g;
    const rc::Rebuilt r = rc::rebuild_group(g, k);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.lines, c.lines);
    if (c.corrected) {
      expect_data_restored(g, data);
    } else {
      for (int m : c.wrong) {
        if (m < k) {
          EXPECT_EQ(g[static_cast<size_t>(m)].lines[at(m)], before[static_cast<size_t>(m)].lines[at(m)]);
        }
      }
    }
  }
}

// Codewords rebuild one by one: where one codeword is past the limit, the
// others still come back, and the count of members still needed is the
// worst codeword's.
TEST(RecoverCode, PartialRebuildReportsTheWorstCodeword) {
  const int k = 4, p = 2, n = 6, nlines = 12;
  const auto data = random_data(k, nlines, 5);
  auto g = printed_group(data, p);
  auto at = [&](int m, int j) { return static_cast<size_t>((j + rc::line_shift(m, n, nlines)) % nlines); };
  // Codeword 3 loses four lines (two too many), codeword 5 loses two (fine).
  for (int m : {0, 1, 2, 4}) lose(g[static_cast<size_t>(m)], at(m, 3));
  for (int m : {1, 3}) lose(g[static_cast<size_t>(m)], at(m, 5));
  const rc::Rebuilt r = rc::rebuild_group(g, k);
  EXPECT_FALSE(r.complete);
  EXPECT_EQ(r.short_by, 2);
  EXPECT_EQ(r.lines, 2);
  EXPECT_EQ(g[1].lines[at(1, 5)], data[1][at(1, 5)]);
  EXPECT_EQ(g[3].lines[at(3, 5)], data[3][at(3, 5)]);
  EXPECT_EQ(g[0].present[at(0, 3)], 0);
}

// Damage at the same printed line of every member (a fold across every
// page): the shifts put it into different codewords, so a burst of w lines
// costs each codeword at most ceil(w * n / L) lines.
TEST(RecoverCode, SamePlaceOnEveryMemberSpreadsOverCodewords) {
  const int k = 8, p = 2, nlines = 100;  // ten members
  const auto data = random_data(k, nlines, 11);
  for (int from : {0, 37, 90}) {
    auto g = printed_group(data, p);
    const int w = 20;  // ceil(20 * 10 / 100) = 2 = p
    for (auto& m : g)
      for (int i = from; i < from + w; ++i) lose(m, static_cast<size_t>(i % nlines));
    const rc::Rebuilt r = rc::rebuild_group(g, k);
    EXPECT_TRUE(r.complete) << from;
    expect_data_restored(g, data);
  }
}

// For k = 1 every Cauchy coefficient of the first recovery member is 1: it
// is the data member itself, moved by the difference of their shifts.
TEST(RecoverCode, SingleDataMemberIsCopiedWithItsShift) {
  const int nlines = 9;
  const auto data = random_data(1, nlines, 3);
  const auto rec = rc::encode_group(data, 1);
  ASSERT_EQ(rec.size(), 1u);
  const int s0 = rc::line_shift(0, 2, nlines), s1 = rc::line_shift(1, 2, nlines);
  EXPECT_EQ(s0, 0);
  EXPECT_EQ(s1, 4);
  for (int j = 0; j < nlines; ++j)
    EXPECT_EQ(rec[0][static_cast<size_t>((j + s1) % nlines)], data[0][static_cast<size_t>((j + s0) % nlines)]) << j;
}

TEST(RecoverCode, ParametersAtTheirLimits) {
  struct Case {
    int k, p;
    bool fits;
  };
  const Case cases[] = {{1, 1, true},    {254, 2, true},   {1, 255, true},  {128, 128, true}, {255, 2, false},
                        {1, 256, false}, {0, 1, false},    {1, 0, false},   {-1, 3, false},   {3, -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "k=" << c.k << " p=" << c.p);
    EXPECT_EQ(rc::code_fits(c.k, c.p), c.fits);
    if (c.k < 1) continue;
    const auto data = random_data(c.k, 2, static_cast<uint32_t>(c.k + c.p));
    const auto rec = rc::encode_group(data, c.p);
    if (!c.fits) {
      EXPECT_TRUE(rec.empty());
      continue;
    }
    ASSERT_EQ(static_cast<int>(rec.size()), c.p);
    // At the limit too: the last p data members lost whole come back from the recovery members.
    auto g = printed_group(data, c.p);
    const int lose_n = std::min(c.k, c.p);
    for (int m = c.k - lose_n; m < c.k; ++m)
      for (size_t i = 0; i < 2; ++i) lose(g[static_cast<size_t>(m)], i);
    const rc::Rebuilt r = rc::rebuild_group(g, c.k);
    EXPECT_TRUE(r.complete);
    expect_data_restored(g, data);
  }
}

TEST(RecoverCode, MismatchedMembersRebuildNothing) {
  const auto data = random_data(3, 4, 1);
  auto g = printed_group(data, 2);
  lose(g[0], 1);
  // A recovery member one line short.
  auto short_member = g;
  short_member[4].lines.pop_back();
  short_member[4].present.pop_back();
  EXPECT_FALSE(rc::rebuild_group(short_member, 3).complete);
  EXPECT_EQ(short_member[0].present[1], 0);
  // A present map that does not match the lines.
  auto bad_map = g;
  bad_map[2].present.push_back(1);
  EXPECT_FALSE(rc::rebuild_group(bad_map, 3).complete);
  // Members of unequal length cannot be encoded either.
  auto uneven = data;
  uneven[1].pop_back();
  EXPECT_TRUE(rc::encode_group(uneven, 2).empty());
  // k larger than the group.
  EXPECT_FALSE(rc::rebuild_group(g, 5).complete);
}

TEST(RecoverCode, LineShiftsSpreadEvenly) {
  struct Case {
    int member, members, lines, shift;
  };
  const Case cases[] = {{0, 10, 126, 0}, {1, 10, 126, 12}, {9, 10, 126, 113}, {5, 10, 126, 63},
                        {3, 4, 2, 1},    {0, 1, 7, 0},     {4, 4, 9, 0},      {-1, 4, 9, 0},   {1, 3, 0, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(rc::line_shift(c.member, c.members, c.lines), c.shift)
        << c.member << " of " << c.members << " over " << c.lines;
}

}  // namespace
