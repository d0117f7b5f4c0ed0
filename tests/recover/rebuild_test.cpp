// The file rebuild against the printer: the printer's recovery blocks, what
// a reader keeps of damaged pages, and what comes back, checked block by block.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "support/hostile.hpp"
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

// Damage as paper and scanner make it costs a small part of the work a file
// is allowed (a twelfth at most here, 9 % in the measurements of docs/recovery.md),
// and a rebuild with the allowance comes out as one without a bound.
TEST(RecoverRebuild, DamageAsPrintedSpendsLittleOfItsAllowance) {
  const Printed& p = ten_pages();
  std::map<int, std::set<int>> stains;
  for (int n = 0; n < 10; ++n)
    for (int l = 5; l < 15; ++l) stains[n * 8 + 2].insert(l);
  std::set<int> three_pages = page(p, 1);
  for (int n : {3, 5}) three_pages.merge(page(p, n));
  struct Case {
    const char* what;
    std::set<int> gone;
    std::map<int, std::set<int>> partly;
    bool complete;
  };
  const Case cases[] = {
      {"page 1 lost", page(p, 0), {}, true},
      {"page 10 lost", page(p, 9), {}, true},
      {"a stain on every page", {}, stains, true},
      {"a stain on every page and page 5 lost", page(p, 4), stains, false},
      {"pages 2, 4 and 6 lost", three_pages, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const rc::FileKnown f = known(p, c.gone, c.partly);
    rc::Work work{rc::work_for(f)};
    const rc::FileRebuild r = rc::rebuild_file(f, work);
    EXPECT_EQ(r.complete, c.complete);
    EXPECT_FALSE(r.cut);
    EXPECT_LE(work.spent * 12, rc::work_for(f));
    rc::Work unbounded{std::numeric_limits<long>::max()};
    const rc::FileRebuild free = rc::rebuild_file(f, unbounded);
    EXPECT_EQ(unbounded.spent, work.spent);
    EXPECT_EQ(free.rebuilt, r.rebuilt);
    EXPECT_EQ(free.lines, r.lines);
    EXPECT_EQ(free.needs.size(), r.needs.size());
  }
}

// Whatever the allowance, what comes back is true: a rebuilt block is the
// printed one, every data block not read whole is rebuilt or listed (not
// both), and a group says it needs no more members than it lacks data
// blocks, any of which, read whole, completes it. With enough work the
// rebuild is the one without a bound; with none, nothing is worked out.
TEST(RecoverRebuild, AnAllowanceRunOutLeavesOnlyTruths) {
  const Printed& p = ten_pages();
  std::map<int, std::set<int>> partly{{10, {3, 4, 5}}, {27, {7}}, {45, {1, 2, 20}}};
  const rc::FileKnown f = known(p, page(p, 3), partly);
  const rc::FileRebuild full = rc::rebuild_file(f);
  ASSERT_TRUE(full.complete);
  bool some_cut = false, some_whole = false;
  for (long allowance = 0; allowance < 4 * rc::work_for(f); allowance = allowance * 2 + 4096) {
    SCOPED_TRACE(allowance);
    rc::Work work{allowance};
    const rc::FileRebuild r = rc::rebuild_file(f, work);
    EXPECT_LE(work.spent, allowance);
    EXPECT_EQ(r.cut, work.cut);
    EXPECT_TRUE(r.known);
    for (const auto& [b, payload] : r.rebuilt) EXPECT_EQ(payload, p.data[static_cast<size_t>(b - 1)].payload) << b;
    std::set<int> listed;
    for (const rc::GroupNeed& n : r.needs) {
      EXPECT_GE(n.more, 1);
      EXPECT_LE(n.more, static_cast<int>(n.missing.size()));
      for (int b : n.missing) {
        EXPECT_EQ(rc::data_slot(p.spread, b).group, n.group);
        EXPECT_FALSE(r.rebuilt.count(b)) << b;
        listed.insert(b);
      }
    }
    for (int b = 1; b <= 62; ++b) {
      EXPECT_TRUE(f.whole.count(b) || listed.count(b) || r.rebuilt.count(b)) << b;
    }
    if (allowance == 0) {
      EXPECT_TRUE(r.cut);
      EXPECT_TRUE(r.rebuilt.empty());
    }
    if (!r.cut) {
      EXPECT_TRUE(r.complete);
      EXPECT_EQ(r.rebuilt, full.rebuilt);
    }
    some_cut = some_cut || r.cut;
    some_whole = some_whole || !r.cut;
  }
  EXPECT_TRUE(some_cut);
  EXPECT_TRUE(some_whole);
}

// Sets of records made to hold the run (tests/support/hostile.hpp): the work
// stops at the allowance their bytes give, nothing is rebuilt, and every
// data block is still listed. A set that claims 65535 groups of one block
// has nothing to work out but its own group, and the pages it names (one
// block a page) come back one for each group.
TEST(RecoverRebuild, SetsMadeToHoldTheRunStopAtTheirAllowance) {
  namespace zs = zorbel::support;
  struct Case {
    const char* what;
    zs::HostileSet set;
    bool cut;
  };
  const Case cases[] = {
      {"24 records outvoted in vain", zs::outvote_search("S", 24), true},
      {"160 records outvoted in vain", zs::outvote_search("S", 160), true},
      {"4 groups without a line to spare", zs::no_spare("T", 4), true},
      {"65535 groups claimed", zs::many_groups("G"), false},
      {"65535 groups claimed, one block a page", zs::many_groups("G", 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const rc::FileKnown f = zs::known_of(c.set);
    rc::Work work{rc::work_for(f)};
    const rc::FileRebuild r = rc::rebuild_file(f, work);
    EXPECT_TRUE(r.known);
    EXPECT_FALSE(r.complete);
    EXPECT_TRUE(r.rebuilt.empty());
    EXPECT_EQ(r.cut, c.cut);
    size_t listed = 0;
    for (const rc::GroupNeed& n : r.needs) listed += n.missing.size();
    EXPECT_EQ(listed, static_cast<size_t>(c.set.data_blocks));
    if (c.set.per_page == 1) {
      const std::vector<int> pages = rc::pages_to_rescan(r);
      ASSERT_EQ(pages.size(), 65535u);
      EXPECT_EQ(pages.front(), 1);
      EXPECT_EQ(pages.back(), 65535);
    }
  }
}

// A code no printer of ours makes is no vote, however many recovery blocks
// carry it: the rebuild does not know the file's code.
TEST(RecoverRebuild, CodesNoPrinterMakesAreNotTaken) {
  const Printed& p = ten_pages();
  struct Case {
    const char* what;
    rc::Spread spread;
    int per_page, page_offset;
    bool known;
  };
  const Case cases[] = {
      {"the code as printed", p.spread, 8, 0, true},
      {"the pages not given", p.spread, 0, 0, true},
      {"a calibration block first", p.spread, 8, 1, true},
      {"two blocks before data block 1", p.spread, 8, 2, false},
      {"groups sharing a factor with the blocks a page", p.spread, 3, 0, false},
      {"7 recovery blocks a group of 6 data blocks", rc::Spread{62, 9, 7}, 8, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rc::FileKnown f = known(p, page(p, 2), {});
    for (auto& [r, rec] : f.recovery)
      rec.lines[0] = rc::encode_code_line(rc::code_line_for(c.spread, 29, r, c.per_page, c.page_offset));
    const rc::FileRebuild r = rc::rebuild_file(f);
    EXPECT_EQ(r.known, c.known);
    EXPECT_EQ(r.complete, c.known);
  }
}

// The pages to scan again, against the plain search they always came from:
// the fewest pages tried exactly while the pages are few, else one page at a
// time, the one that gives a member to the most groups still short.
std::vector<int> rescan_reference(const rc::FileRebuild& r) {
  if (!r.known || r.code.per_page <= 0 || r.needs.empty()) return {};
  std::vector<std::pair<int, std::set<int>>> wants;
  std::set<int> candidates;
  for (const rc::GroupNeed& n : r.needs) {
    std::set<int> pages;
    for (int q : n.positions) pages.insert(rc::page_of(r.code, q));
    if (static_cast<int>(pages.size()) < n.more) return {};
    wants.emplace_back(n.more, pages);
    candidates.insert(pages.begin(), pages.end());
  }
  const std::vector<int> pages(candidates.begin(), candidates.end());
  auto enough = [&](const std::vector<int>& chosen) {
    for (const auto& [more, have] : wants) {
      int got = 0;
      for (int pg : chosen) got += static_cast<int>(have.count(pg));
      if (got < more) return false;
    }
    return true;
  };
  std::vector<int> chosen;
  for (int size = 1; size <= 4 && pages.size() <= 40; ++size) {
    std::vector<int> pick(static_cast<size_t>(size));
    std::function<bool(size_t, int)> search = [&](size_t from, int depth) {
      if (depth == size) return enough(pick);
      for (size_t i = from; i < pages.size(); ++i) {
        pick[static_cast<size_t>(depth)] = pages[i];
        if (search(i + 1, depth + 1)) return true;
      }
      return false;
    };
    if (static_cast<int>(pages.size()) >= size && search(0, 0)) {
      chosen = pick;
      break;
    }
  }
  if (chosen.empty()) {
    std::vector<std::pair<int, std::set<int>>> open = wants;
    while (!std::all_of(open.begin(), open.end(), [](const auto& w) { return w.first <= 0; })) {
      int best = -1, best_gain = 0;
      for (int pg : pages) {
        if (std::find(chosen.begin(), chosen.end(), pg) != chosen.end()) continue;
        int gain = 0;
        for (const auto& [more, have] : open) gain += more > 0 && have.count(pg);
        if (gain > best_gain) {
          best_gain = gain;
          best = pg;
        }
      }
      if (best < 0) return {};
      chosen.push_back(best);
      for (auto& [more, have] : open)
        if (have.count(best)) --more;
    }
  }
  std::sort(chosen.begin(), chosen.end());
  for (int& pg : chosen) ++pg;
  return chosen;
}

TEST(RecoverRebuild, RescanPagesAsThePlainSearchGivesThem) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 300; ++trial) {
    rc::FileRebuild r;
    r.known = true;
    r.code.per_page = 1 + static_cast<int>(rng() % 4);
    r.code.page_offset = static_cast<int>(rng() % 2);
    const int positions = 20 + static_cast<int>(rng() % 400);
    const int groups = 1 + static_cast<int>(rng() % 40);
    for (int g = 0; g < groups; ++g) {
      rc::GroupNeed n;
      n.group = g;
      const int members = 1 + static_cast<int>(rng() % 6);
      for (int m = 0; m < members; ++m) n.positions.push_back(static_cast<int>(rng() % static_cast<uint32_t>(positions)));
      n.more = 1 + static_cast<int>(rng() % 3);
      n.missing.assign(static_cast<size_t>(n.more), g + 1);
      r.needs.push_back(n);
    }
    SCOPED_TRACE(trial);
    EXPECT_EQ(rc::pages_to_rescan(r), rescan_reference(r));
  }
}

}  // namespace
