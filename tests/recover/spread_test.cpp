// Which block goes to which group: every block has one place, a page never
// holds two blocks of one group, and the parameters at their limits.
#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <vector>

#include "zorbel/print.hpp"
#include "zorbel/recover.hpp"

namespace {

namespace rc = zorbel::recover;
namespace zp = zorbel::print;

// The group of every block in print order: data blocks, then recovery blocks.
std::vector<int> print_order_groups(const rc::Spread& s) {
  std::vector<int> out;
  for (int b = 1; b <= s.data_blocks; ++b) out.push_back(rc::data_slot(s, b).group);
  for (int r = 1; r <= rc::recovery_blocks(s); ++r) out.push_back(rc::recovery_slot(s, r).group);
  return out;
}

struct FileCase {
  int data_blocks, per_page, group_size, parity;
};

const FileCase kFiles[] = {{80, 8, 10, 2}, {40, 8, 10, 2}, {800, 8, 12, 2}, {3, 8, 10, 2},
                           {9, 8, 10, 3},  {100, 6, 5, 1}, {1, 1, 1, 1},    {5000, 24, 16, 3}};

TEST(RecoverSpread, EveryBlockHasOnePlaceAndBack) {
  for (const FileCase& f : kFiles) {
    const rc::Spread s = rc::spread_for(f.data_blocks, f.per_page, f.group_size, f.parity);
    SCOPED_TRACE(testing::Message() << f.data_blocks << " blocks, " << f.per_page << " a page");
    ASSERT_TRUE(rc::spread_valid(s));
    std::set<std::pair<int, int>> seen;
    int total_data = 0;
    for (int g = 0; g < s.groups; ++g) {
      const int k = rc::data_members(s, g);
      EXPECT_GE(k, 1);
      EXPECT_LE(k, f.group_size);
      EXPECT_TRUE(rc::code_fits(k, s.parity));
      total_data += k;
      for (int m = 0; m < k; ++m) {
        const int b = rc::data_block_of(s, g, m);
        const rc::Slot slot = rc::data_slot(s, b);
        EXPECT_EQ(slot.group, g);
        EXPECT_EQ(slot.member, m);
        EXPECT_TRUE(seen.insert({g, m}).second);
      }
      for (int i = 0; i < s.parity; ++i) {
        const int r = rc::recovery_block_of(s, g, i);
        const rc::Slot slot = rc::recovery_slot(s, r);
        EXPECT_EQ(slot.group, g);
        EXPECT_EQ(slot.member, k + i);
        EXPECT_TRUE(seen.insert({g, k + i}).second);
      }
    }
    EXPECT_EQ(total_data, f.data_blocks);
    EXPECT_EQ(static_cast<int>(seen.size()), f.data_blocks + rc::recovery_blocks(s));
    // Members of a group come in print order.
    for (int b = 1; b + s.groups <= f.data_blocks; ++b)
      EXPECT_EQ(rc::data_slot(s, b + s.groups).member, rc::data_slot(s, b).member + 1);
  }
}

// A page holds at most per_page blocks in a row, one more when a short last
// block lets another on: no two of one group, wherever the page starts.
TEST(RecoverSpread, APageNeverHoldsTwoBlocksOfOneGroup) {
  for (const FileCase& f : kFiles) {
    const rc::Spread s = rc::spread_for(f.data_blocks, f.per_page, f.group_size, f.parity);
    if (s.groups < f.per_page + 1) continue;  // a file shorter than a page and a block
    const std::vector<int> order = print_order_groups(s);
    const size_t run = static_cast<size_t>(f.per_page + 1);
    for (size_t from = 0; from + run <= order.size(); ++from) {
      const std::set<int> groups(order.begin() + static_cast<std::ptrdiff_t>(from),
                                 order.begin() + static_cast<std::ptrdiff_t>(from + run));
      ASSERT_EQ(groups.size(), run) << f.data_blocks << " blocks, page from " << from;
    }
    // The groups and the page share no factor: a group's members move from
    // place to place on their pages.
    EXPECT_EQ(std::gcd(s.groups, f.per_page), 1);
  }
}

TEST(RecoverSpread, GroupsGrowWithTheFile) {
  struct Case {
    int data_blocks, per_page, group_size, parity, groups, parity_used;
  };
  const Case cases[] = {
      {80, 8, 10, 2, 9, 2},       // a page and one: 9 groups of 8 or 9
      {800, 8, 10, 2, 81, 2},     // 80 groups of 10 would do; 81 shares no factor with 8
      {3, 8, 10, 2, 3, 1},        // fewer data blocks than groups: one a group, and one recovery block
      {20, 8, 10, 3, 9, 2},       // groups of 2 or 3 data blocks: 2 recovery blocks each
      {1, 1, 1, 1, 1, 1},         // the smallest file
      {65535, 1, 1, 1, 65535, 1},
      {65535, 8, 1, 2, 65535, 1},  // 2 a group would pass the recovery block numbers
  };
  for (const Case& c : cases) {
    const rc::Spread s = rc::spread_for(c.data_blocks, c.per_page, c.group_size, c.parity);
    EXPECT_EQ(s.groups, c.groups) << c.data_blocks;
    EXPECT_EQ(s.parity, c.parity_used) << c.data_blocks;
    EXPECT_EQ(rc::recovery_blocks(s), c.groups * c.parity_used) << c.data_blocks;
  }
}

TEST(RecoverSpread, InvalidArgumentsGiveNoSpread) {
  const FileCase bad[] = {
      {0, 8, 10, 2},       // no data block
      {65536, 8, 10, 2},   // more than a block number can say
      {80, 0, 10, 2},      // no block on a page
      {80, 8, 0, 2},       // empty groups
      {80, 8, 10, 0},      // no recovery block
      {80, 8, 255, 2},     // a group past the code's limit
  };
  for (const FileCase& f : bad) {
    const rc::Spread s = rc::spread_for(f.data_blocks, f.per_page, f.group_size, f.parity);
    EXPECT_FALSE(rc::spread_valid(s)) << f.data_blocks << "/" << f.per_page << "/" << f.group_size << "/" << f.parity;
    EXPECT_EQ(rc::recovery_blocks(s), 0);
    EXPECT_EQ(rc::data_slot(s, 1).group, -1);
  }
  // Block numbers outside the file have no place.
  const rc::Spread s = rc::spread_for(80, 8, 10, 2);
  for (int b : {0, -1, 81}) EXPECT_EQ(rc::data_slot(s, b).group, -1) << b;
  for (int r : {0, 19}) EXPECT_EQ(rc::recovery_slot(s, r).group, -1) << r;
  EXPECT_EQ(rc::data_block_of(s, 0, 9), 0);
  EXPECT_EQ(rc::data_block_of(s, 9, 0), 0);
  EXPECT_EQ(rc::recovery_block_of(s, 0, 2), 0);
  // A hand-made spread past the code's limit is refused too.
  EXPECT_FALSE(rc::spread_valid(rc::Spread{600, 2, 2}));
  EXPECT_FALSE(rc::spread_valid(rc::Spread{10, 11, 2}));
  EXPECT_FALSE(rc::spread_valid(rc::Spread{65535, 65535, 2}));  // recovery block numbers past 65535
}

}  // namespace

namespace {

// The code line: the bytes as documented, a round trip for every recovery
// block of a file, and lines a reader cannot use refused.
TEST(RecoverCodeLine, BytesRoundTripAndRefusals) {
  const rc::Spread s = rc::spread_for(62, 8, 10, 2);  // 9 groups
  const rc::CodeLine c = rc::code_line_for(s, 126, 3);
  // Recovery block 3 stands at print position 64: group 64 mod 9 = 1, its first recovery block.
  EXPECT_EQ(c.group, 1);
  EXPECT_EQ(c.index, 0);
  EXPECT_EQ(c.data, 7);
  const rc::Line l = rc::encode_code_line(c);
  const rc::Line want = {1, 0, 9, 2, 0, 126, 0, 1, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(l, want);
  for (int r = 1; r <= rc::recovery_blocks(s); ++r) {
    const rc::CodeLine in = rc::code_line_for(s, 126, r);
    rc::CodeLine back;
    ASSERT_TRUE(rc::parse_code_line(rc::encode_code_line(in), &back)) << r;
    EXPECT_EQ(back.groups, in.groups);
    EXPECT_EQ(back.parity, in.parity);
    EXPECT_EQ(back.lines, 126);
    EXPECT_EQ(back.group, in.group);
    EXPECT_EQ(back.index, in.index);
    EXPECT_EQ(back.data, in.data);
    EXPECT_EQ(rc::recovery_block_of(s, back.group, back.index), r);
  }
  struct Case {
    const char* what;
    int at;
    uint8_t value;
  };
  const Case bad[] = {
      {"another code", 0, 2},       {"no group", 2, 0},          {"no recovery block", 3, 0},
      {"no lines", 5, 0},           {"group past the groups", 7, 9}, {"index past p", 8, 2},
      {"no data block", 10, 0},     {"reserved byte", 17, 1},    {"code past 256 members", 9, 1},
  };
  for (const Case& b : bad) {
    rc::Line edited = want;
    edited[static_cast<size_t>(b.at)] = b.value;
    rc::CodeLine out;
    out.groups = 77;
    EXPECT_FALSE(rc::parse_code_line(edited, &out)) << b.what;
    EXPECT_EQ(out.groups, 77) << b.what;
  }
  // A block number outside the file gives no code line.
  EXPECT_EQ(rc::code_line_for(s, 126, 19).code, 0);
}

// Where the blocks stand on the pages: blocks a page in bytes 11-12, the
// blocks before data block 1 in byte 13 (a calibration block), and the page
// of every print position from them.
TEST(RecoverCodeLine, ThePagesOfThePrintPositions) {
  const rc::Spread s = rc::spread_for(62, 8, 10, 2);
  const rc::CodeLine c = rc::code_line_for(s, 126, 3, 8, 1);
  const rc::Line l = rc::encode_code_line(c);
  EXPECT_EQ(l[11], 0);
  EXPECT_EQ(l[12], 8);
  EXPECT_EQ(l[13], 1);
  rc::CodeLine back;
  ASSERT_TRUE(rc::parse_code_line(l, &back));
  EXPECT_EQ(back.per_page, 8);
  EXPECT_EQ(back.page_offset, 1);
  // With the calibration block first, data block 1 (position 0) is the
  // page's second block; position 7 begins page 2.
  for (const auto& [q, page] : std::vector<std::pair<int, int>>{{0, 0}, {6, 0}, {7, 1}, {14, 1}, {15, 2}, {79, 10}})
    EXPECT_EQ(rc::page_of(back, q), page) << q;
  // No pages without blocks a page; an offset without them is refused.
  EXPECT_EQ(rc::page_of(rc::code_line_for(s, 126, 3), 5), -1);
  rc::Line odd = rc::encode_code_line(rc::code_line_for(s, 126, 3));
  odd[13] = 1;
  EXPECT_FALSE(rc::parse_code_line(odd, &back));
}

// The codes a printer of ours makes, and claims no printer makes: each
// refused for its own reason, each accepted case a printer's spread.
TEST(RecoverCodeLine, CodesNoPrinterMakesAreRefused) {
  struct Case {
    const char* what;
    int data_blocks, groups, parity, per_page, page_offset;
    bool printable;
  };
  const Case cases[] = {
      {"62 blocks, 8 a page, as the printer spreads them", 62, 9, 2, 8, 0, true},
      {"the same with a calibration block first", 62, 9, 2, 8, 1, true},
      {"the same, the pages not given", 62, 9, 2, 0, 0, true},
      {"12 data blocks a group", 120, 10, 2, 0, 0, true},
      {"as many recovery blocks a group as the smallest group's data blocks", 62, 9, 6, 0, 0, true},
      {"a short file: a group for every block, more blocks a page", 8, 8, 1, 21, 0, true},
      {"a group for every block of 65535 (a page of 65534 blocks)", 65535, 65535, 1, 0, 0, true},
      {"13 data blocks a group", 130, 10, 2, 0, 0, false},
      {"one group of 200 data blocks", 200, 1, 1, 0, 0, false},
      {"more recovery blocks a group than the smallest group's data blocks", 62, 9, 7, 0, 0, false},
      {"16 recovery blocks in groups of 12", 240, 20, 16, 0, 0, false},
      {"more groups than data blocks", 62, 63, 1, 0, 0, false},
      {"more than 65535 recovery blocks", 65535, 65535, 2, 0, 0, false},
      {"two blocks before data block 1", 62, 9, 2, 8, 2, false},
      {"as many groups as blocks a page", 62, 8, 2, 8, 0, false},
      {"fewer groups than blocks a page", 62, 7, 2, 8, 0, false},
      {"groups sharing a factor with the blocks a page", 62, 9, 2, 3, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rc::CodeLine code;
    code.groups = c.groups;
    code.parity = c.parity;
    code.lines = 126;
    code.data = (c.data_blocks + c.groups - 1) / c.groups;
    code.per_page = c.per_page;
    code.page_offset = c.page_offset;
    EXPECT_EQ(rc::code_printable(code, c.data_blocks), c.printable);
  }
}

// Every code line the printer's planner makes is one the reader takes: the
// spreads of job_plan (its group size, --recovery 1 to 16, the blocks a page
// or none, a calibration block or none), for every recovery block.
TEST(RecoverCodeLine, EveryCodeThePrinterMakesIsPrintable) {
  static_assert(zp::kGroupSize <= rc::kMaxGroupData, "the reader refuses the printer's groups");
  for (int blocks : {1, 2, 7, 12, 13, 53, 62, 100, 149, 1000, 5461, 65535})
    for (int per_page : {1, 2, 3, 8, 12, 21, 40, 300})
      for (int parity = 1; parity <= zp::kMaxRecovery; ++parity) {
        const rc::Spread s = rc::spread_for(blocks, per_page, zp::kGroupSize, parity);
        ASSERT_TRUE(rc::spread_valid(s)) << blocks << " " << per_page << " " << parity;
        for (int r : {1, rc::recovery_blocks(s)})
          for (int pp : {0, per_page})
            for (int offset : {0, 1}) {
              const rc::CodeLine c = rc::code_line_for(s, 161, r, pp, offset);
              EXPECT_TRUE(rc::code_printable(c, blocks))
                  << blocks << " blocks, " << per_page << " a page, p " << parity << ", recovery block " << r;
            }
      }
}

}  // namespace
