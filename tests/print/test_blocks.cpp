// Block bytes: header fields, line checks, and where the block check lands.
#include <gtest/gtest.h>

#include <numeric>

#include "zorbel/print.hpp"

namespace zp = zorbel::print;

namespace {

// CRC-16/KERMIT bit by bit, written apart from the program's table-free step.
uint16_t kermit(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

// CRC-32 (IEEE) bit by bit.
uint32_t crc32_bitwise(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

unsigned be16(const zp::LineBytes& l, int at) { return l[at] * 256u + l[at + 1]; }

zp::BlockSpec spec_with(size_t payload) {
  zp::BlockSpec s;
  s.name = "REPORT";
  s.ext = "TXT";
  s.file_size = 12345;
  s.per_block = 1800;
  s.total = 7;
  s.number = 3;
  s.payload.resize(payload);
  for (size_t i = 0; i < payload; ++i) s.payload[i] = static_cast<uint8_t>(i * 37 + 11);
  return s;
}

}  // namespace

TEST(BlockLines, HeaderFieldsAreBigEndianAndBlankPadded) {
  const auto lines = zp::block_lines(spec_with(5));
  const zp::LineBytes& h1 = lines[0];
  EXPECT_EQ(h1[0], 1);                                           // data block
  EXPECT_EQ(std::string(h1.begin() + 1, h1.begin() + 9), "REPORT  ");  // name, blank padded
  EXPECT_EQ(std::string(h1.begin() + 9, h1.begin() + 12), "TXT");      // extension
  EXPECT_EQ(be16(h1, 12) * 65536u + be16(h1, 14), 12345u);      // file size
  EXPECT_EQ(be16(h1, 16), 1800u);                                // payload bytes per block
  const zp::LineBytes& h2 = lines[1];
  EXPECT_EQ(be16(h2, 0), 7u);  // block total
  EXPECT_EQ(be16(h2, 2), 3u);  // block number
  EXPECT_EQ(be16(h2, 4), 5u);  // payload bytes of this block
  // The payload check: a mark, then a CRC-32 over header line 1, header line 2
  // up to here and the payload; the rest stays empty.
  EXPECT_EQ(std::string(h2.begin() + 6, h2.begin() + 10), "ZCRC");
  std::vector<uint8_t> covered(lines[0].begin(), lines[0].begin() + 18);
  covered.insert(covered.end(), h2.begin(), h2.begin() + 6);
  const auto payload = spec_with(5).payload;
  covered.insert(covered.end(), payload.begin(), payload.end());
  EXPECT_EQ(be16(h2, 10) * 65536u + be16(h2, 12), crc32_bitwise(covered.data(), covered.size()));
  for (int i = 14; i < 18; ++i) EXPECT_EQ(h2[i], 0) << i;
}

// For every payload size the lines are 2 + ceil((c + 2) / 18), every line
// carries its own check, the payload comes back in order, and the block check
// sits right behind the last payload byte (also across a line end).
TEST(BlockLines, PayloadAndBlockCheckPlacement) {
  for (size_t c : {0, 1, 16, 17, 18, 19, 35, 36, 37, 1000, 65535}) {
    SCOPED_TRACE(c);
    const zp::BlockSpec blockdef = spec_with(c);
    const auto lines = zp::block_lines(blockdef);
    ASSERT_EQ(lines.size(), 2 + (c + 2 + 17) / 18);
    for (const auto& l : lines) EXPECT_EQ(be16(l, 18), kermit(l.data(), 18));

    std::vector<uint8_t> stream;
    for (size_t i = 2; i < lines.size(); ++i) stream.insert(stream.end(), lines[i].begin(), lines[i].begin() + 18);
    ASSERT_GE(stream.size(), c + 2);
    EXPECT_TRUE(std::equal(blockdef.payload.begin(), blockdef.payload.end(), stream.begin()));

    std::vector<uint8_t> covered(lines[0].begin(), lines[0].begin() + 18);
    covered.insert(covered.end(), lines[1].begin(), lines[1].begin() + 18);
    covered.insert(covered.end(), blockdef.payload.begin(), blockdef.payload.end());
    const uint16_t check = kermit(covered.data(), covered.size());
    EXPECT_EQ(stream[c], check >> 8);
    EXPECT_EQ(stream[c + 1], check & 0xFF);
  }
}

TEST(BlockLines, SeventeenBytesPutTheLowCheckByteIntoTheNextLine) {
  const auto lines = zp::block_lines(spec_with(17));
  ASSERT_EQ(lines.size(), 4u);
  std::vector<uint8_t> covered(lines[0].begin(), lines[0].begin() + 18);
  covered.insert(covered.end(), lines[1].begin(), lines[1].begin() + 18);
  covered.insert(covered.end(), lines[2].begin(), lines[2].begin() + 17);
  const uint16_t check = kermit(covered.data(), covered.size());
  EXPECT_EQ(lines[2][17], check >> 8);
  EXPECT_EQ(lines[3][0], check & 0xFF);
}

TEST(BlockLines, CalibrationBlockHasTypeZero) {
  const auto lines = zp::block_lines(zp::calibration_block());
  EXPECT_EQ(lines[0][0], 0);
  EXPECT_GT(lines.size(), 3u);
}

TEST(CarriedName, MapsWhatTheReaderCannotCarry) {
  struct Case {
    const char* path;
    const char* name;
    const char* ext;
    bool changed;
  };
  const Case cases[] = {
      {"REPORT.TXT", "REPORT", "TXT", false},
      {"dir/sub/data.bin", "data", "bin", false},
      {"DATA", "DATA", "", true},                // restored as "DATA."
      {"longfilename.text", "longfile", "tex", true},
      {"my file.txt", "my_file", "txt", true},   // the reader skips blanks
      {"a:b.txt", "a_b", "txt", true},           // a colon empties the name before it
      {"x.tar.gz", "x.tar", "gz", false},
      {".profile", "_profile", "", true},        // no hidden fragments
      {"..", "_", "", true},
      {"", "file", "", true},
      {"tab\there.c", "tab_here", "c", true},
      {"\xc3\xa4rger.txt", "__rger", "txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const zp::CarriedName n = zp::carried_name(c.path);
    EXPECT_EQ(n.name, c.name);
    EXPECT_EQ(n.ext, c.ext);
    EXPECT_EQ(n.changed, c.changed);
  }
}

TEST(SplitFile, BlocksCoverTheFileInOrder) {
  std::vector<uint8_t> data(1000);
  std::iota(data.begin(), data.end(), 0);
  const auto blocks = zp::split_file({"F", "BIN", false}, data, 300);
  ASSERT_EQ(blocks.size(), 4u);
  std::vector<uint8_t> joined;
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].number, i + 1);
    EXPECT_EQ(blocks[i].total, 4);
    EXPECT_EQ(blocks[i].file_size, 1000u);
    EXPECT_EQ(blocks[i].per_block, 300);
    joined.insert(joined.end(), blocks[i].payload.begin(), blocks[i].payload.end());
  }
  EXPECT_EQ(blocks.back().payload.size(), 100u);
  EXPECT_EQ(joined, data);
}

// Every block of a file carries the file's identity, the CRC-32 of the whole
// file, in header line 2 bytes 14..17 behind the mark "ZCRI"; the payload
// check then covers header line 2 but for its own four bytes.
TEST(SplitFile, EveryBlockCarriesTheFilesIdentity) {
  std::vector<uint8_t> data(1000);
  std::iota(data.begin(), data.end(), 7);
  const uint32_t identity = crc32_bitwise(data.data(), data.size());
  for (const zp::BlockSpec& b : zp::split_file({"F", "BIN", false}, data, 300)) {
    const auto lines = zp::block_lines(b);
    const zp::LineBytes& h2 = lines[1];
    EXPECT_EQ(std::string(h2.begin() + 6, h2.begin() + 10), "ZCRI");
    EXPECT_EQ(be16(h2, 14) * 65536u + be16(h2, 16), identity);
    std::vector<uint8_t> covered(lines[0].begin(), lines[0].begin() + 18);
    covered.insert(covered.end(), h2.begin(), h2.begin() + 10);
    covered.insert(covered.end(), h2.begin() + 14, h2.begin() + 18);
    covered.insert(covered.end(), b.payload.begin(), b.payload.end());
    EXPECT_EQ(be16(h2, 10) * 65536u + be16(h2, 12), crc32_bitwise(covered.data(), covered.size()));
  }
  // An edited file of the same size is another file.
  data[500] ^= 1;
  EXPECT_NE(zp::split_file({"F", "BIN", false}, data, 300)[0].identity, identity);
}

TEST(SplitFile, EmptyFileIsOneEmptyBlockAndBadSizesGiveNothing) {
  const auto one = zp::split_file({"E", "", true}, {}, 100);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_TRUE(one[0].payload.empty());
  EXPECT_EQ(one[0].total, 1);
  EXPECT_TRUE(zp::split_file({"E", "", true}, {1, 2, 3}, 0).empty());
  EXPECT_TRUE(zp::split_file({"E", "", true}, {1, 2, 3}, 65536).empty());
  EXPECT_TRUE(zp::split_file({"E", "", true}, std::vector<uint8_t>(70000), 1).empty());  // 70000 blocks
}
