// The check mark's versions and the recovery blocks as the printer writes
// them: the bytes of header line 2, the code line, and the block's shape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zorbel/decode.hpp"
#include "zorbel/print.hpp"
#include "zorbel/recover.hpp"

namespace {

namespace zp = zorbel::print;
namespace rc = zorbel::recover;

uint32_t be32(const zp::LineBytes& l, int at) {
  return uint32_t{l[static_cast<size_t>(at)]} << 24 | uint32_t{l[static_cast<size_t>(at) + 1]} << 16 |
         uint32_t{l[static_cast<size_t>(at) + 2]} << 8 | l[static_cast<size_t>(at) + 3];
}

TEST(PrintVersions, CheckMarkIdentityAndWhatThePayloadCheckCovers) {
  struct Case {
    char version;
    bool identity;
  };
  for (const Case c : {Case{'C', false}, Case{'I', true}, Case{'R', true}}) {
    zp::BlockSpec b = zp::split_file({"F", "X", false}, {1, 2, 3, 4, 5}, 5)[0];
    b.version = c.version;
    b.identity = 0x01020304;
    const std::vector<zp::LineBytes> lines = zp::block_lines(b);
    const zp::LineBytes& h1 = lines[0];
    const zp::LineBytes& h2 = lines[1];
    EXPECT_EQ(std::string(h2.begin() + 6, h2.begin() + 10), std::string("ZCR") + c.version);
    EXPECT_EQ(be32(h2, 14), c.identity ? 0x01020304u : 0u) << c.version;
    // 'C': header line 2 bytes 0-5; 'I' and 'R': bytes 0-9 and 14-17.
    uint32_t want = zorbel::crc32_add(0, h1.data(), 18);
    want = zorbel::crc32_add(want, h2.data(), c.identity ? 10 : 6);
    if (c.identity) want = zorbel::crc32_add(want, h2.data() + 14, 4);
    want = zorbel::crc32_add(want, b.payload.data(), b.payload.size());
    EXPECT_EQ(be32(h2, 10), want) << c.version;
  }
}

TEST(PrintRecovery, RecoveryBlocksOfAFile) {
  std::vector<uint8_t> file(10 * 300 - 7);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 13);
  std::vector<zp::BlockSpec> data = zp::split_file({"NOTES", "TXT", false}, file, 300);
  ASSERT_EQ(data.size(), 10u);
  const std::vector<zp::BlockSpec> rec = zp::add_recovery(data, file, 4, 8, 2);
  // 10 data blocks, 4 a page: 5 groups (one more than a page, no factor shared with 4), 2 each.
  ASSERT_EQ(rec.size(), 10u);
  const uint32_t identity = zorbel::crc32_add(0, file.data(), file.size());
  const int nlines = 1 + (300 + 2 + 17) / 18;  // protected lines of a full data block
  for (const zp::BlockSpec& d : data) {
    EXPECT_EQ(d.version, 'R');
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
  }
  // A file that cannot be spread gets none, and its blocks stay as they were.
  std::vector<zp::BlockSpec> one = zp::split_file({"A", "", false}, {1}, 1);
  EXPECT_TRUE(zp::add_recovery(one, {1}, 4, 300, 2).empty());
  EXPECT_EQ(one[0].version, 'C');
}

}  // namespace
