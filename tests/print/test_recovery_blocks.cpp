// The recovery blocks as the printer writes them: the bytes of header line 2,
// the code line, the block's shape, and the zero lines that make every block
// of such a file as tall.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zorbel/format.hpp"
#include "zorbel/print.hpp"
#include "zorbel/recover.hpp"

namespace {

namespace zp = zorbel::print;
namespace rc = zorbel::recover;

uint32_t be32(const zp::LineBytes& l, int at) {
  return uint32_t{l[static_cast<size_t>(at)]} << 24 | uint32_t{l[static_cast<size_t>(at) + 1]} << 16 |
         uint32_t{l[static_cast<size_t>(at) + 2]} << 8 | l[static_cast<size_t>(at) + 3];
}

TEST(PrintRecovery, RecoveryBlocksOfAFile) {
  std::vector<uint8_t> file(10 * 300 - 7);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 13);
  std::vector<zp::BlockSpec> data = zp::split_file({"NOTES", "TXT", false}, file, 300);
  ASSERT_EQ(data.size(), 10u);
  const std::vector<zp::BlockSpec> rec = zp::add_recovery(data, file, 4, 8, 2);
  // 10 data blocks, 4 a page: 5 groups (one more than a page, no factor shared with 4), 2 each.
  ASSERT_EQ(rec.size(), 10u);
  const uint32_t identity = zorbel::format::crc32_add(0, file.data(), file.size());
  const int nlines = 1 + (300 + 2 + 17) / 18;  // protected lines of a full data block
  for (const zp::BlockSpec& d : data) {
    EXPECT_EQ(d.mark, 'R');
    EXPECT_EQ(d.identity, identity);
  }
  for (size_t r = 0; r < rec.size(); ++r) {
    const std::vector<zp::LineBytes> lines = zp::block_lines(rec[r]);
    const zp::LineBytes& h1 = lines[0];
    const zp::LineBytes& h2 = lines[1];
    EXPECT_EQ(h1[0], 2);  // type 2
    EXPECT_EQ(std::string(h1.begin() + 1, h1.begin() + 12), "NOTES   TXT");
    EXPECT_EQ(be32(h1, 12), file.size());
    EXPECT_EQ(h1[16] << 8 | h1[17], 300);
    EXPECT_EQ(h2[0] << 8 | h2[1], 10);                         // data blocks of the file
    EXPECT_EQ(h2[2] << 8 | h2[3], static_cast<int>(r + 1));    // recovery block number
    EXPECT_EQ(h2[4] << 8 | h2[5], 18 * (nlines + 1));          // code line and recovery lines
    EXPECT_EQ(std::string(h2.begin() + 6, h2.begin() + 10), "ZCRR");
    EXPECT_EQ(be32(h2, 14), identity);
    // Three lines taller than a full data block.
    EXPECT_EQ(lines.size(), zp::block_lines(data[0]).size() + 3);
    rc::Line code;
    std::copy_n(lines[2].begin(), 18, code.begin());
    rc::CodeLine c;
    ASSERT_TRUE(rc::parse_code_line(code, &c)) << r;
    EXPECT_EQ(c.groups, 5);
    EXPECT_EQ(c.parity, 2);
    EXPECT_EQ(c.lines, nlines);
    const rc::Spread s = rc::spread_for(10, 4, 8, 2);
    EXPECT_EQ(rc::recovery_block_of(s, c.group, c.index), static_cast<int>(r + 1));
    EXPECT_EQ(c.data, rc::data_members(s, c.group));
    EXPECT_EQ(c.per_page, 4);
    EXPECT_EQ(c.page_offset, 0);
  }
  // A file that cannot be spread gets none, and its blocks stay as they were.
  std::vector<zp::BlockSpec> one = zp::split_file({"A", "", false}, {1}, 1);
  EXPECT_TRUE(zp::add_recovery(one, {1}, 4, 300, 2).empty());
  EXPECT_EQ(one[0].mark, 'I');
}

// The job planner draws a recovery block on its own, from the file's bytes:
// it is the block add_recovery makes of the file split whole.
TEST(PrintRecovery, OneRecoveryBlockFromTheFileIsTheOneOfTheWholeFile) {
  std::vector<uint8_t> file(23 * 250 + 31);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  const zp::CarriedName name{"LOG", "BIN", false};
  std::vector<zp::BlockSpec> data = zp::split_file(name, file, 250);
  const std::vector<zp::BlockSpec> all = zp::add_recovery(data, file, 5, 12, 3);
  ASSERT_FALSE(all.empty());
  zp::RecoveryPlan rp = zp::recovery_plan(static_cast<int>(data.size()), 250, 5, 12, 3);
  rp.per_page = 5;
  const uint32_t identity = zorbel::format::crc32_add(0, file.data(), file.size());
  for (size_t r = 0; r < all.size(); ++r) {
    const zp::BlockSpec one = zp::recovery_block(name, file, 250, identity, rp, static_cast<int>(r + 1));
    EXPECT_EQ(zp::block_lines(one), zp::block_lines(all[r])) << r + 1;
  }
  EXPECT_EQ(zp::recovery_payload(rp), 18 * (1 + zorbel::format::block_line_count(250) - 1));
}

// Unused lines after a block's own lines: every byte 0xFF, no cell marked,
// and nothing before them changes.
TEST(PrintRecovery, MinLinesAddUnusedLines) {
  zp::BlockSpec b = zp::split_file({"A", "B", false}, std::vector<uint8_t>(40, 0x5A), 40)[0];
  const std::vector<zp::LineBytes> own = zp::block_lines(b);
  b.min_lines = static_cast<int>(own.size()) + 3;
  const std::vector<zp::LineBytes> padded = zp::block_lines(b);
  ASSERT_EQ(padded.size(), own.size() + 3);
  EXPECT_TRUE(std::equal(own.begin(), own.end(), padded.begin()));
  zp::LineBytes unused;
  unused.fill(0xFF);
  for (size_t i = own.size(); i < padded.size(); ++i) EXPECT_EQ(padded[i], unused) << i;
  b.min_lines = 1;  // fewer than its own: no change
  EXPECT_EQ(zp::block_lines(b), own);
  EXPECT_EQ(zp::line_counts({b})[0], static_cast<int>(own.size()));
  b.min_lines = 40;
  EXPECT_EQ(zp::line_counts({b})[0], 40);
}

}  // namespace
