// The file rebuild against the printer: the printer's recovery blocks, what
// a reader keeps of damaged pages, and what comes back, checked block by block.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <vector>

#include "zorbel/print.hpp"
#include "zorbel/recover.hpp"

namespace {

namespace rc = zorbel::recover;
namespace zp = zorbel::print;

rc::Line line_of(const zp::LineBytes& l) {
  rc::Line out;
  std::copy_n(l.begin(), rc::kLineBytes, out.begin());
  return out;
}

// The printed file: data blocks and recovery blocks in print order.
struct Printed {
  std::vector<uint8_t> file;
  std::vector<zp::BlockSpec> data, recovery;
  rc::Spread spread;
  int per_page = 0;
};

Printed print_file(size_t size, int per_block, int per_page, int group_size, int parity, uint32_t seed) {
  Printed p;
  std::mt19937 rng(seed);
  p.file.resize(size);
  for (uint8_t& b : p.file) b = static_cast<uint8_t>(rng());
  p.data = zp::split_file({"DATA", "BIN", false}, p.file, per_block);
  p.recovery = zp::add_recovery(p.data, p.file, per_page, group_size, parity);
  p.spread = rc::spread_for(static_cast<int>(p.data.size()), per_page, group_size, parity);
  p.per_page = per_page;
  return p;
}

// A block as the reader keeps it line by line, with the lines in `lost` not read.
rc::LineRecord record_of(const zp::BlockSpec& b, char kind, const std::set<int>& lost) {
  const std::vector<zp::LineBytes> lines = zp::block_lines(b);
  rc::LineRecord r;
  r.kind = kind;
  r.head1 = line_of(lines[0]);
  r.head2 = line_of(lines[1]);
  for (size_t i = 2; i < lines.size(); ++i) {
    const bool read = !lost.count(static_cast<int>(i));
    r.lines.push_back(read ? line_of(lines[i]) : rc::Line{});
    r.present.push_back(read);
  }
  return r;
}

// What the reader has when every block reads but those in `gone`, and the
// blocks in `partly` lose the printed lines given.
rc::FileKnown known(const Printed& p, const std::set<int>& gone, const std::map<int, std::set<int>>& partly) {
  rc::FileKnown f;
  f.head1 = line_of(zp::block_lines(p.data[0])[0]);
  f.data_blocks = static_cast<int>(p.data.size());
  f.per_block = p.data[0].per_block;
  f.identity = p.data[0].identity;
  const int B = f.data_blocks;
  for (int q = 0; q < B + static_cast<int>(p.recovery.size()); ++q) {
    if (gone.count(q)) continue;
    const auto part = partly.find(q);
    const std::set<int> lost = part == partly.end() ? std::set<int>{} : part->second;
    if (q < B) {
      if (lost.empty()) f.whole[q + 1] = p.data[static_cast<size_t>(q)].payload;
      else f.partial[q + 1] = record_of(p.data[static_cast<size_t>(q)], 'D', lost);
    } else {
      f.recovery[q - B + 1] = record_of(p.recovery[static_cast<size_t>(q - B)], 'R', lost);
    }
  }
  return f;
}

std::set<int> page(const Printed& p, int n) {
  std::set<int> out;
  for (int q = n * p.per_page; q < (n + 1) * p.per_page; ++q) out.insert(q);
  return out;
}

TEST(RecoverRebuild, DataLinesAreThePrintersLines) {
  const rc::Line head1 = line_of(zp::block_lines(zp::split_file({"A", "B", false}, {1, 2, 3}, 3)[0])[0]);
  for (int size : {0, 1, 16, 17, 18, 35, 36, 400}) {
    zp::BlockSpec b = zp::split_file({"A", "B", false}, std::vector<uint8_t>(3, 1), 3)[0];
    b.payload.assign(static_cast<size_t>(size), 0);
    for (int i = 0; i < size; ++i) b.payload[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 1);
    b.total = 9;
    b.number = 4;
    b.mark = 'R';
    b.identity = 0xDEADBEEF;
    const std::vector<zp::LineBytes> printed = zp::block_lines(b);
    ASSERT_EQ(line_of(printed[0]), head1);
    const int n = static_cast<int>(printed.size()) - 1 + 2;  // two zero lines of padding
    const std::vector<rc::Line> lines = rc::data_protected_lines(head1, 9, 4, 0xDEADBEEF, b.payload, n);
    for (size_t i = 1; i < printed.size(); ++i) EXPECT_EQ(lines[i - 1], line_of(printed[i])) << size << " line " << i;
    EXPECT_EQ(lines[static_cast<size_t>(n - 1)], rc::Line{});
    std::vector<uint8_t> back;
    ASSERT_TRUE(rc::data_payload(head1, lines, 9, 4, 0xDEADBEEF, 400, &back)) << size;
    EXPECT_EQ(back, b.payload);
  }
}

TEST(RecoverRebuild, RefusesBlocksThatDoNotCheckOut) {
  const rc::Line head1{1, 'A'};
  const std::vector<uint8_t> payload(50, 9);
  const std::vector<rc::Line> good = rc::data_protected_lines(head1, 9, 4, 77, payload, 5);
  struct Case {
    const char* what;
    std::function<void(std::vector<rc::Line>&)> edit;
    int total, number;
    uint32_t identity;
    int per_block;
  };
  const Case cases[] = {
      {"another block total", [](auto&) {}, 8, 4, 77, 50},
      {"another number", [](auto&) {}, 9, 5, 77, 50},
      {"another identity", [](auto&) {}, 9, 4, 78, 50},
      {"more than a full block", [](auto&) {}, 9, 4, 77, 49},
      {"version C", [](auto& l) { l[0][9] = 'C'; }, 9, 4, 77, 50},
      {"a payload byte", [](auto& l) { l[2][3] ^= 1; }, 9, 4, 77, 50},
      {"the block check", [](auto& l) { l[3][14] ^= 1; }, 9, 4, 77, 50},
      {"the payload check", [](auto& l) { l[0][12] ^= 1; }, 9, 4, 77, 50},
      {"lines cut short", [](auto& l) { l.resize(3); }, 9, 4, 77, 50},
  };
  std::vector<uint8_t> out;
  ASSERT_TRUE(rc::data_payload(head1, good, 9, 4, 77, 50, &out));
  for (const Case& c : cases) {
    std::vector<rc::Line> l = good;
    c.edit(l);
    std::vector<uint8_t> p{42};
    EXPECT_FALSE(rc::data_payload(head1, l, c.total, c.number, c.identity, c.per_block, &p)) << c.what;
    EXPECT_EQ(p, std::vector<uint8_t>{42}) << c.what;
  }
}

// A 10-page file of 8 blocks a page (the last data block short), groups of
// up to 8 data blocks and 2 recovery blocks.
const Printed& ten_pages() {
  static const Printed p = print_file(62 * 500 - 123, 500, 8, 8, 2, 1);
  return p;
}

TEST(RecoverRebuild, EveryLostPageComesBack) {
  const Printed& p = ten_pages();
  ASSERT_EQ(p.data.size(), 62u);
  ASSERT_EQ(p.recovery.size(), 18u);
  for (int n = 0; n < 10; ++n) {
    const rc::FileRebuild r = rc::rebuild_file(known(p, page(p, n), {}));
    SCOPED_TRACE(n);
    EXPECT_TRUE(r.known);
    EXPECT_TRUE(r.complete);
    EXPECT_TRUE(r.needs.empty());
    int data_on_page = 0;
    for (int q : page(p, n)) data_on_page += q < 62;
    EXPECT_EQ(static_cast<int>(r.rebuilt.size()), data_on_page);
    for (const auto& [b, payload] : r.rebuilt) EXPECT_EQ(payload, p.data[static_cast<size_t>(b - 1)].payload) << b;
  }
}

TEST(RecoverRebuild, LinesLostEverywhereComeBack) {
  const Printed& p = ten_pages();
  // A stain at the same place on every page: lines 5 to 14 of the block in
  // the third place of each page, data and recovery blocks alike.
  std::map<int, std::set<int>> partly;
  for (int n = 0; n < 10; ++n)
    for (int l = 5; l < 15; ++l) partly[n * 8 + 2].insert(l);
  // Pages 0 and 9 put their stained blocks into the same group (9 groups):
  // two stains on one group, which its two recovery blocks cover.
  const rc::FileRebuild r = rc::rebuild_file(known(p, {}, partly));
  EXPECT_TRUE(r.complete);
  EXPECT_GT(r.lines, 0);
  for (const auto& [b, payload] : r.rebuilt) EXPECT_EQ(payload, p.data[static_cast<size_t>(b - 1)].payload) << b;
}

// A line kept as read but read in the wrong place (it passed its line
// check): the rebuild does not check out with it, and comes back without it.
TEST(RecoverRebuild, ALineReadInTheWrongPlaceIsLeftOut) {
  const Printed& p = ten_pages();
  std::map<int, std::set<int>> partly{{3, {9}}, {13, {20}}};  // blocks 4 and 14, groups 3 and 4
  rc::FileKnown f = known(p, page(p, 4), partly);
  // Block 4's line 12 holds what line 14 holds: the marks drifted.
  rc::LineRecord& rec = f.partial.at(4);
  ASSERT_EQ(rec.lines.size(), 28u);
  ASSERT_TRUE(rec.present.at(10) && rec.present.at(12));
  rec.lines.at(10) = rec.lines.at(12);
  const rc::FileRebuild r = rc::rebuild_file(f);
  EXPECT_TRUE(r.complete);
  ASSERT_TRUE(r.rebuilt.count(4));
  EXPECT_EQ(r.rebuilt.at(4), p.data[3].payload);
  for (const auto& [b, payload] : r.rebuilt) EXPECT_EQ(payload, p.data[static_cast<size_t>(b - 1)].payload) << b;
}

// Under a stain a line can pass its check through a trial correction with
// the wrong bytes, between lines the stain took. Three blocks of group 0
// have such a line: two of them in the same codeword, where no two of the
// group's members left out would help and two recovery blocks cannot
// outvote two wrong lines. Taken only where their codewords need them, they
// are rebuilt from the other lines instead.
TEST(RecoverRebuild, LinesReadAmongLostLinesAreRebuiltWhereOthersSuffice) {
  const Printed& p = ten_pages();
  const int n = 9, L = 29;  // group 0: data blocks 1, 10, ..., 55 and 2 recovery blocks; 29 protected lines
  struct Hit {
    int block, member, codeword;
  };
  const Hit hits[] = {{1, 0, 15}, {10, 1, 15}, {19, 2, 5}};
  std::map<int, std::set<int>> partly;
  auto printed_line = [&](const Hit& h) { return (h.codeword + rc::line_shift(h.member, n, L)) % L + 1; };
  for (const Hit& h : hits) {
    const int at = printed_line(h);
    partly[h.block - 1] = {at - 2, at - 1, at + 1, at + 2};
  }
  rc::FileKnown f = known(p, {}, partly);
  for (const Hit& h : hits) f.partial.at(h.block).lines.at(static_cast<size_t>(printed_line(h) - 2))[4] ^= 0x10;
  const rc::FileRebuild r = rc::rebuild_file(f);
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.rebuilt.size(), 3u);
  for (const auto& [b, payload] : r.rebuilt) EXPECT_EQ(payload, p.data[static_cast<size_t>(b - 1)].payload) << b;
}

// A recovery block whose code line says another place than its number is
// not used: with page 2 lost, its group then lacks one member too many.
TEST(RecoverRebuild, ARecoveryBlockOfAnotherPlaceIsNotUsed) {
  const Printed& p = ten_pages();
  rc::FileKnown f = known(p, page(p, 2), {});
  // The recovery blocks: data blocks are print positions 0..61, so recovery
  // block r is position 61 + r. Recovery block 1 claims another group.
  rc::LineRecord& rec = f.recovery.at(1);
  rc::CodeLine c;
  ASSERT_TRUE(rc::parse_code_line(rec.lines[0], &c));
  const int group = c.group;
  c.group = (c.group + 1) % c.groups;
  rec.lines[0] = rc::encode_code_line(c);
  // Its group also loses a whole data member (the one on page 2) and a
  // second recovery block.
  f.recovery.erase(rc::recovery_block_of(p.spread, group, 1));
  const rc::FileRebuild r = rc::rebuild_file(f);
  EXPECT_FALSE(r.complete);
  ASSERT_EQ(r.needs.size(), 1u);
  EXPECT_EQ(r.needs[0].group, group);
  EXPECT_EQ(r.needs[0].more, 1);
  // With its code line as printed, the same block completes the group.
  rec.lines[0] = rc::encode_code_line(rc::code_line_for(p.spread, c.lines, 1, p.per_page));
  EXPECT_TRUE(rc::rebuild_file(f).complete);
  // A code line that parses but gives other groups is outvoted by the others.
  rc::CodeLine odd = c;
  odd.groups = 10;
  odd.group = 0;
  odd.index = 0;
  f.recovery.begin()->second.lines[0] = rc::encode_code_line(odd);
  const rc::FileRebuild outvoted = rc::rebuild_file(f);
  EXPECT_TRUE(outvoted.known);
  EXPECT_EQ(outvoted.needs.size(), 1u);  // the group of the block whose line is odd lacks it
}

TEST(RecoverRebuild, TellsWhatIsStillNeeded) {
  const Printed& p = ten_pages();
  // Pages 1, 3 and 5 lost: every group has lost up to three of its members.
  std::set<int> gone = page(p, 1);
  for (int n : {3, 5}) gone.merge(page(p, n));
  const rc::FileRebuild r = rc::rebuild_file(known(p, gone, {}));
  EXPECT_FALSE(r.complete);
  ASSERT_FALSE(r.needs.empty());
  std::set<int> missing;
  for (const rc::GroupNeed& n : r.needs) {
    EXPECT_GE(n.group, 0);
    EXPECT_EQ(n.more, 1) << n.group;  // three lost of a group with two recovery blocks
    for (int b : n.missing) {
      EXPECT_EQ(rc::data_slot(p.spread, b).group, n.group);
      missing.insert(b);
    }
  }
  // Every data block on those pages is either rebuilt or listed, none twice.
  for (int q : gone) {
    if (q >= 62) continue;
    EXPECT_TRUE(missing.count(q + 1) != r.rebuilt.count(q + 1)) << q + 1;
  }
  for (const auto& [b, payload] : r.rebuilt) EXPECT_EQ(payload, p.data[static_cast<size_t>(b - 1)].payload) << b;

  // No recovery block read at all: nothing rebuilt, every missing block listed.
  std::set<int> no_recovery = page(p, 0);
  for (int q = 62; q < 80; ++q) no_recovery.insert(q);
  const rc::FileRebuild none = rc::rebuild_file(known(p, no_recovery, {}));
  EXPECT_FALSE(none.known);
  EXPECT_FALSE(none.complete);
  ASSERT_EQ(none.needs.size(), 1u);
  EXPECT_EQ(none.needs[0].missing, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(none.rebuilt.empty());
}

}  // namespace
