// Line records: round trips of every size class, every malformed shape
// refused, and merging two readings of one block.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "zorbel/format.hpp"
#include "zorbel/recover.hpp"

namespace {

namespace rc = zorbel::recover;

rc::LineRecord sample(char kind, int n, uint32_t seed) {
  std::mt19937 rng(seed);
  rc::LineRecord r;
  r.kind = kind;
  for (uint8_t& b : r.head1) b = static_cast<uint8_t>(rng());
  for (uint8_t& b : r.head2) b = static_cast<uint8_t>(rng());
  r.lines.resize(static_cast<size_t>(n));
  r.present.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    r.present[static_cast<size_t>(i)] = rng() % 3 != 0;
    if (r.present[static_cast<size_t>(i)])
      for (uint8_t& b : r.lines[static_cast<size_t>(i)]) b = static_cast<uint8_t>(rng());
  }
  return r;
}

void expect_same(const rc::LineRecord& a, const rc::LineRecord& b) {
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.first_unsure, b.first_unsure);
  EXPECT_EQ(a.head1, b.head1);
  EXPECT_EQ(a.head2, b.head2);
  EXPECT_EQ(a.lines, b.lines);
  EXPECT_EQ(a.present, b.present);
}

// The first line read after a repaired mark, or -1: the first read line
// from `from` on (a record names only a line that was read).
int unsure_from(const rc::LineRecord& r, int from) {
  for (int i = std::max(from, 0); from >= 0 && i < static_cast<int>(r.lines.size()); ++i)
    if (r.present[static_cast<size_t>(i)]) return i;
  return -1;
}

TEST(LineRecord, RoundTripsEverySize) {
  for (int n : {0, 1, 7, 8, 9, 126, rc::kMaxRecordLines})
    for (char kind : {'D', 'R'})
      for (int unsure : {-1, 0, n / 2}) {
        rc::LineRecord r = sample(kind, n, static_cast<uint32_t>(n + kind));
        r.first_unsure = unsure_from(r, n > 0 ? unsure : -1);
        const std::vector<uint8_t> bytes = rc::encode_record(r);
        ASSERT_EQ(bytes.size(), 46u + (static_cast<size_t>(n) + 7) / 8 + 18u * static_cast<size_t>(n) + 4u) << n;
        rc::LineRecord back;
        ASSERT_TRUE(rc::parse_record(bytes.data(), bytes.size(), &back)) << n << kind;
        expect_same(back, r);
      }
}

// A record written with its first unsure line on a line not read names the
// next line read instead, or none.
TEST(LineRecord, TheFirstUnsureLineIsOneThatWasRead) {
  rc::LineRecord r = sample('D', 10, 4);
  r.present.assign(10, 1);
  r.present[3] = r.present[4] = 0;
  r.lines[3].fill(0);
  r.lines[4].fill(0);
  r.first_unsure = 3;
  rc::LineRecord back;
  std::vector<uint8_t> b = rc::encode_record(r);
  ASSERT_TRUE(rc::parse_record(b.data(), b.size(), &back));
  EXPECT_EQ(back.first_unsure, 5);
  for (size_t i = 5; i < 10; ++i) r.present[i] = 0;
  for (size_t i = 5; i < 10; ++i) r.lines[i].fill(0);
  b = rc::encode_record(r);
  ASSERT_TRUE(rc::parse_record(b.data(), b.size(), &back));
  EXPECT_EQ(back.first_unsure, -1);
}

TEST(LineRecord, TheBytesAsDocumented) {
  rc::LineRecord r;
  r.kind = 'R';
  r.head1.fill(0x11);
  r.head2.fill(0x22);
  r.lines.resize(9);
  r.present.assign(9, 0);
  r.present[0] = 1;
  r.present[8] = 1;
  r.lines[0].fill(0xAB);
  r.lines[8].fill(0xCD);
  r.lines[3].fill(0xEE);  // not read: stored as zeros
  r.first_unsure = 8;
  const std::vector<uint8_t> b = rc::encode_record(r);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "ZRL1");
  EXPECT_EQ(b[4], 'R');
  EXPECT_EQ(b[5], 0);
  EXPECT_EQ(b[6], 0);
  EXPECT_EQ(b[7], 9);
  EXPECT_EQ(b[8], 0);      // first line read after a repaired mark: 8
  EXPECT_EQ(b[9], 8);
  EXPECT_EQ(b[10], 0x11);  // header line 1
  EXPECT_EQ(b[28], 0x22);  // header line 2
  EXPECT_EQ(b[46], 0x80);  // map: line 0
  EXPECT_EQ(b[47], 0x80);  // line 8
  EXPECT_EQ(b[48], 0xAB);  // the lines
  EXPECT_EQ(b[48 + 3 * 18], 0);
  EXPECT_EQ(b[48 + 8 * 18], 0xCD);
  EXPECT_EQ(b.size(), 48u + 9 * 18 + 4);
  r.first_unsure = -1;  // none: the line count
  EXPECT_EQ(rc::encode_record(r)[9], 9);
  const uint32_t crc = zorbel::format::crc32_add(0, b.data(), b.size() - 4);
  EXPECT_EQ(b[b.size() - 4], static_cast<uint8_t>(crc >> 24));
  EXPECT_EQ(b.back(), static_cast<uint8_t>(crc));
}

// Lines read through a single trial correction: a second map after the
// first, announced in byte 5; they come back as such, and a record that says
// a line not read was corrected is refused.
TEST(LineRecord, LinesReadThroughACorrectionHaveASecondMap) {
  rc::LineRecord r = sample('D', 11, 8);
  r.present.assign(11, 1);
  r.present[2] = 2;
  r.present[10] = 2;
  r.present[5] = 0;
  r.lines[5].fill(0);
  const std::vector<uint8_t> b = rc::encode_record(r);
  ASSERT_EQ(b.size(), 46u + 2 * 2 + 11 * 18 + 4);
  EXPECT_EQ(b[5], 1);
  EXPECT_EQ(b[46], 0xFB);  // map: every line but 5
  EXPECT_EQ(b[47], 0xE0);
  EXPECT_EQ(b[48], 0x20);  // second map: lines 2 and 10
  EXPECT_EQ(b[49], 0x20);
  rc::LineRecord back;
  ASSERT_TRUE(rc::parse_record(b.data(), b.size(), &back));
  expect_same(back, r);
  std::vector<uint8_t> bad = b;
  bad[48] |= 0x04;  // line 5, not read
  const uint32_t crc = zorbel::format::crc32_add(0, bad.data(), bad.size() - 4);
  for (int i = 0; i < 4; ++i) bad[bad.size() - 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  EXPECT_FALSE(rc::parse_record(bad.data(), bad.size(), &back));
  // A second reading that got line 2 outright replaces the corrected one.
  rc::LineRecord more = r;
  more.present[2] = 1;
  more.lines[2].fill(0x5C);
  ASSERT_TRUE(rc::merge_record(r, more));
  EXPECT_EQ(r.present[2], 1);
  EXPECT_EQ(r.lines[2], more.lines[2]);
  EXPECT_EQ(r.present[10], 2);
}

// Rewrites the trailing CRC-32 after an edit, so that only the edit is judged.
void reseal(std::vector<uint8_t>& b) {
  const uint32_t crc = zorbel::format::crc32_add(0, b.data(), b.size() - 4);
  for (int i = 0; i < 4; ++i) b[b.size() - 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
}

TEST(LineRecord, MalformedRecordsAreRefused) {
  const rc::LineRecord good = sample('D', 12, 3);
  const std::vector<uint8_t> base = rc::encode_record(good);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> edit;
  };
  const Case cases[] = {
      {"empty", [](auto& b) { b.clear(); }},
      {"cut by one byte", [](auto& b) { b.pop_back(); }},
      {"one byte more", [](auto& b) { b.push_back(0); }},
      {"cut to the fixed part", [](auto& b) { b.resize(49); }},
      {"other magic", [](auto& b) { b[3] = '2'; reseal(b); }},
      {"unknown kind", [](auto& b) { b[4] = 'X'; reseal(b); }},
      {"a second map announced but missing", [](auto& b) { b[5] = 1; reseal(b); }},
      {"unknown maps byte", [](auto& b) { b[5] = 2; reseal(b); }},
      {"line count too large", [](auto& b) { b[6] = 0x0E; b[7] = 0x3A; reseal(b); }},
      {"line count not the size", [](auto& b) { b[7] = 13; reseal(b); }},
      {"a line byte changed", [](auto& b) { b[62] ^= 1; }},
      {"a map bit past the last line", [](auto& b) { b[47] |= 0x01; reseal(b); }},
      {"bytes in a line not read", [](auto& b) {
         // Line 0 of the sample is read or not; find a line that was not.
         for (size_t i = 0; i < 12; ++i)
           if (!(b[46 + i / 8] & (0x80 >> (i % 8)))) {
             b[48 + i * 18] = 7;
             break;
           }
         reseal(b);
       }},
      {"first unsure line past the lines", [](auto& b) { b[9] = 13; reseal(b); }},
      {"first unsure line not read", [](auto& b) {
         for (size_t i = 0; i < 12; ++i)
           if (!(b[46 + i / 8] & (0x80 >> (i % 8)))) {
             b[9] = static_cast<uint8_t>(i);
             break;
           }
         reseal(b);
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = base;
    c.edit(b);
    rc::LineRecord out = sample('R', 2, 9);
    const rc::LineRecord before = out;
    EXPECT_FALSE(rc::parse_record(b.data(), b.size(), &out)) << c.what;
    expect_same(out, before);
  }
  rc::LineRecord out;
  EXPECT_FALSE(rc::parse_record(nullptr, 0, &out));
  // Records that cannot be written are not written.
  rc::LineRecord odd = good;
  odd.kind = 'Q';
  EXPECT_TRUE(rc::encode_record(odd).empty());
  rc::LineRecord uneven = good;
  uneven.present.pop_back();
  EXPECT_TRUE(rc::encode_record(uneven).empty());
  EXPECT_TRUE(rc::encode_record(sample('D', rc::kMaxRecordLines + 1, 1)).empty());
}

TEST(LineRecord, MergeAddsTheLinesOfASecondReading) {
  rc::LineRecord a = sample('D', 20, 5);
  rc::LineRecord b = a;
  // The second reading got other lines: every line a lacks, and lost some a has.
  for (size_t i = 0; i < 20; ++i) {
    b.present[i] = !a.present[i] || i % 4 == 0;
    if (!a.present[i]) b.lines[i].fill(static_cast<uint8_t>(i + 1));
  }
  rc::LineRecord merged = a;
  ASSERT_TRUE(rc::merge_record(merged, b));
  EXPECT_EQ(rc::lines_present(merged), 20);
  for (size_t i = 0; i < 20; ++i)
    EXPECT_EQ(merged.lines[i], a.present[i] ? a.lines[i] : b.lines[i]) << i;

  // Another block, or another shape: nothing changes.
  struct Case {
    const char* what;
    std::function<void(rc::LineRecord&)> edit;
  };
  const Case others[] = {
      {"other kind", [](auto& r) { r.kind = 'R'; }},
      {"other header line 1", [](auto& r) { r.head1[3] ^= 1; }},
      {"other header line 2", [](auto& r) { r.head2[3] ^= 1; }},
      {"other line count", [](auto& r) { r.lines.pop_back(); r.present.pop_back(); }},
  };
  for (const Case& c : others) {
    rc::LineRecord other = b;
    c.edit(other);
    rc::LineRecord into = a;
    EXPECT_FALSE(rc::merge_record(into, other)) << c.what;
    expect_same(into, a);
  }
}

// A line read before a repaired mark stands where it was printed: a second
// reading that got a line for sure replaces one got after a repaired mark,
// and the merged record is unsure only from where neither reading was sure.
TEST(LineRecord, MergePrefersLinesReadBeforeARepairedMark) {
  rc::LineRecord a = sample('D', 12, 8);
  a.present.assign(12, 1);
  for (rc::Line& l : a.lines) l.fill(0x11);
  a.first_unsure = 4;   // lines 4.. read after a repaired mark
  rc::LineRecord b = a;
  for (rc::Line& l : b.lines) l.fill(0x22);
  b.first_unsure = 9;   // sure up to line 8
  b.present[10] = 0;
  b.lines[10].fill(0);
  rc::LineRecord merged = a;
  ASSERT_TRUE(rc::merge_record(merged, b));
  for (size_t i = 0; i < 12; ++i) {
    // 0..3 sure in a (kept); 4..8 sure only in b; 9.. unsure in both (a's kept).
    const uint8_t want = i >= 4 && i <= 8 ? 0x22 : 0x11;
    EXPECT_EQ(merged.lines[i][0], want) << i;
  }
  EXPECT_EQ(merged.first_unsure, 9);
  // Merged the other way round, the same lines are sure.
  rc::LineRecord other = b;
  ASSERT_TRUE(rc::merge_record(other, a));
  EXPECT_EQ(other.first_unsure, 9);
  EXPECT_EQ(other.lines[10][0], 0x11);  // only a read it
  // A record merged with itself stays as it is.
  rc::LineRecord self = a;
  ASSERT_TRUE(rc::merge_record(self, a));
  EXPECT_EQ(rc::encode_record(self), rc::encode_record(a));
}

}  // namespace
