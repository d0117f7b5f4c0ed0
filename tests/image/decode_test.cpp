// Loading an image: run-length decoding, line offsets, the end of the file,
// and the headers the line store refuses.
#include <gtest/gtest.h>

#include "image_test_util.hpp"

namespace zorbel {
namespace {

using namespace zorbel::support;

// Encoded data behind a one-plane header of `lines` lines of `bpl` bytes
// (width 8 * bpl), the bytes decoded and where each line starts in the file.
struct RleCase {
  const char* name;
  int bpl;
  int lines;
  Bytes encoded;
  Bytes decoded;
  std::vector<long> offsets;
};

std::vector<RleCase> rle_cases() {
  const long d = 128;  // first byte behind the header
  return {
      {"literals", 3, 2, {0x00, 0x7F, 0xBF, 0x80, 0x3C, 0x01}, {0x00, 0x7F, 0xBF, 0x80, 0x3C, 0x01}, {d, d + 3}},
      {"run_c3_55", 3, 1, {0xC3, 0x55}, {0x55, 0x55, 0x55}, {d}},
      {"run_of_one_carries_c5", 1, 2, {0xC1, 0xC5, 0xC1, 0xC0}, {0xC5, 0xC0}, {d, d + 2}},
      {"c5_is_always_a_count", 5, 1, {0xC5, 0xC5}, {0xC5, 0xC5, 0xC5, 0xC5, 0xC5}, {d}},
      {"longest_run", 64, 1, {0xFF, 0x00, 0x2A}, [] { Bytes b(63, 0); b.push_back(0x2A); return b; }(), {d}},
      {"count_0_eats_its_data_byte", 2, 1, {0xC0, 0xAA, 0x12, 0xC0, 0x00, 0x34}, {0x12, 0x34}, {d}},
      // The run of 6 fills line 0; its 2 other bytes are dropped, line 1
      // starts with the byte after the run.
      {"run_cut_at_line_end", 4, 2, {0xC6, 0x11, 0x22, 0x33, 0x44, 0x55}, {0x11, 0x11, 0x11, 0x11, 0x22, 0x33, 0x44, 0x55},
       {d, d + 2}},
      {"bytes_after_the_image_ignored", 1, 1, {0x05, 0x0C, 0xFF, 0xFF}, {0x05}, {d}},
      // Everything missing at the end of the file reads as 0xFF; the lines
      // past the end start at the end of the file.
      {"truncated_between_lines", 3, 3, {0x01, 0x02, 0x03}, {0x01, 0x02, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       {d, d + 3, d + 3}},
      {"truncated_inside_a_line", 3, 2, {0x01, 0x02}, {0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFF}, {d, d + 2}},
      {"truncated_after_a_count", 4, 1, {0xC2}, {0xFF, 0xFF, 0xFF, 0xFF}, {d}},
      {"truncated_after_a_run", 4, 2, {0xC2, 0x10}, {0x10, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {d, d + 2}},
      {"truncated_after_count_0", 2, 1, {0x07, 0xC0}, {0x07, 0xFF}, {d}},
      {"no_data_at_all", 2, 2, {}, {0xFF, 0xFF, 0xFF, 0xFF}, {d, d}},
  };
}

// The case as a PCX file in `dir`: a header for its size, then its data.
std::string write_case(const TempDir& dir, const RleCase& c) {
  PcxSpec s;
  s.maxX = static_cast<uint16_t>(8 * c.bpl - 1);
  s.maxY = static_cast<uint16_t>(c.lines - 1);
  s.picBytes = static_cast<uint16_t>(c.bpl);
  Bytes f = pcx_header(s);
  f.insert(f.end(), c.encoded.begin(), c.encoded.end());
  const std::string path = dir.file(std::string(c.name) + ".pcx");
  write_bytes(path, f);
  return path;
}

TEST(PcxRead, DecodesRunsAndRecordsLineOffsets) {
  TempDir dir;
  for (const RleCase& c : rle_cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = write_case(dir, c);

    BoxConsole bc;
    LineStore store;
    const int fds = open_fds();
    ASSERT_EQ(PCXRead(bc.obs, store, path.c_str(), SIZE_MAX), 0);
    EXPECT_EQ(open_fds(), fds);
    EXPECT_EQ(store.picturex, 8 * c.bpl);
    EXPECT_EQ(store.picturey, c.lines);
    EXPECT_EQ(store.lineCnt, c.bpl);
    EXPECT_EQ(store_bytes(store), c.decoded);
    EXPECT_EQ(store.lseekptr, c.offsets);
    EXPECT_TRUE(bc.boxes.empty());
  }
}

// Re-decoding a line from the file gives the bytes of the first pass.
TEST(PcxLine, RedecodesEachLineFromItsOffset) {
  TempDir dir;
  for (const RleCase& c : rle_cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = write_case(dir, c);

    BoxConsole bc;
    LineStore store;
    ASSERT_EQ(PCXRead(bc.obs, store, path.c_str(), SIZE_MAX), 0);
    std::FILE* virtfd = std::fopen(path.c_str(), "rb");
    ASSERT_NE(virtfd, nullptr);
    // Backwards, so that every seek goes somewhere else than the last read ended.
    for (int y = c.lines - 1; y >= 0; --y) {
      uint8_t* line = store.lineptrptr[static_cast<std::size_t>(y)];
      std::fill(line, line + store.lineCnt, 0x5A);
      EXPECT_EQ(PCXline(store, y, virtfd), 0);
    }
    std::fclose(virtfd);
    EXPECT_EQ(store_bytes(store), c.decoded);
  }
}

// Several planes: a line is all planes one after the other, and x runs on
// from one plane's bytes into the next, padding bits included.
TEST(PcxRead, FourPlaneLinesRunAcrossThePlanes) {
  TempDir dir;
  PcxSpec s;
  s.maxX = 8;  // 9 pixels a plane: 2 bytes, 7 padding bits
  s.maxY = 1;
  s.pixPlanes = 4;
  s.picBytes = 2;
  const Bytes line0 = {0x80, 0x00, 0x40, 0x80, 0x00, 0x01, 0xFF, 0x00};
  const Bytes line1 = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  Bytes f = pcx_header(s);
  pcx_encode_line(f, line0.data(), line0.size());
  pcx_encode_line(f, line1.data(), line1.size());
  const std::string path = dir.file("planes.pcx");
  write_bytes(path, f);

  BoxConsole bc;
  LineStore store;
  ASSERT_EQ(PCXRead(bc.obs, store, path.c_str(), SIZE_MAX), 0);
  EXPECT_EQ(store.lineCnt, 8);
  EXPECT_EQ(store.picturex, 8 * 4 + 1);
  EXPECT_EQ(store_bytes(store), concat({line0, line1}));
  for (int y = 0; y < 2; ++y) {
    const Bytes& line = y == 0 ? line0 : line1;
    for (int x = 0; x < store.picturex - 1; ++x)
      EXPECT_EQ(getpixel(store, x, y), (line[static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1) << x << "," << y;
    EXPECT_EQ(getpixel(store, store.picturex - 1, y), 1) << "the last position is outside";
  }
  // Named spots: the first pixel of plane 0; the first (x 16, clear), second
  // and ninth pixel of plane 1; a padding bit of plane 1 (x 31); the last
  // padding bit of plane 2 (x 47).
  EXPECT_EQ(getpixel(store, 0, 0), 1);
  EXPECT_EQ(getpixel(store, 16, 0), 0);
  EXPECT_EQ(getpixel(store, 17, 0), 1);
  EXPECT_EQ(getpixel(store, 24, 0), 1);
  EXPECT_EQ(getpixel(store, 31, 0), 0);
  EXPECT_EQ(getpixel(store, 47, 0), 1);
}

// Headers whose sizes the store cannot serve are refused before anything is
// allocated; the store stays empty and every pixel reads as outside.
struct SizeCase {
  const char* name;
  uint16_t minX, maxX, minY, maxY;
  uint8_t planes;
  uint16_t picBytes;
  int result;
};

TEST(PcxRead, RefusesSizesTheStoreCannotServe) {
  const SizeCase cases[] = {
      {"width_0", 6, 5, 0, 9, 1, 2, -1},
      {"height_0", 0, 7, 10, 9, 1, 1, -1},
      {"no_planes", 0, 7, 0, 9, 0, 1, -1},
      {"width_9_in_1_byte", 0, 8, 0, 9, 1, 1, 0},  // the 9th column is outside anyway
      {"width_10_in_1_byte", 0, 9, 0, 9, 1, 1, -1},
      {"width_17_in_2_bytes", 0, 16, 0, 9, 1, 2, 0},
      {"width_18_in_2_bytes", 0, 17, 0, 9, 1, 2, -1},
      {"bpl_short_of_the_width", 1, 447, 1, 144, 1, 52, -1},
      {"four_planes_just_fit", 0, 8, 0, 3, 4, 1, 0},  // positions 0..31 in 4 bytes
      {"four_planes_one_short", 0, 9, 0, 3, 4, 1, -1},
      {"width_1_no_bytes", 0, 0, 0, 3, 1, 0, 0},  // nothing addressable, nothing needed
      {"one_line", 0, 15, 7, 7, 1, 2, 0},
      // The reader's sizes are 16-bit values: 32767 at most, in each of them.
      {"width_32767", 0, 32766, 0, 1, 1, 4096, 0},
      {"width_32768", 0, 32767, 0, 1, 1, 4096, -1},
      {"width_65536", 0, 65535, 0, 1, 1, 8192, -1},
      {"height_32767", 0, 7, 0, 32766, 1, 1, 0},
      {"height_32768", 0, 7, 0, 32767, 1, 1, -1},
      {"height_65536", 0, 7, 0, 65535, 1, 1, -1},
      {"planes_past_32767", 0, 4096, 0, 1, 8, 514, -1},  // 4096 * 8 + 1 positions
      {"planes_up_to_32767", 0, 4095, 0, 1, 8, 512, 0},   // 4095 * 8 + 1
      {"line_bytes_past_32767", 0, 7, 0, 1, 2, 16384, -1},
      {"line_bytes_32767", 0, 7, 0, 1, 1, 32767, 0},
      {"255_planes_of_65536", 0, 65535, 0, 65535, 255, 8192, -1},
  };
  TempDir dir;
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    PcxSpec s;
    s.minX = c.minX;
    s.maxX = c.maxX;
    s.minY = c.minY;
    s.maxY = c.maxY;
    s.pixPlanes = c.planes;
    s.picBytes = c.picBytes;
    const std::string path = dir.file(std::string(c.name) + ".pcx");
    write_bytes(path, pcx_header(s));

    BoxConsole bc;
    LineStore store;
    const int fds = open_fds();
    EXPECT_EQ(PCXRead(bc.obs, store, path.c_str(), SIZE_MAX), c.result);
    EXPECT_EQ(open_fds(), fds);
    if (c.result != 0) {
      EXPECT_EQ(store.picturex, 0);
      EXPECT_EQ(store.picturey, 0);
      EXPECT_TRUE(store.lineptrptr.empty());
      EXPECT_TRUE(store.lseekptr.empty());
    } else {
      EXPECT_EQ(store.picturey, c.maxY - c.minY + 1);
      // Every addressable position of every line reads (a missing body is ink).
      for (int y = 0; y < store.picturey; ++y)
        for (int x = 0; x < store.picturex - 1; ++x) ASSERT_EQ(getpixel(store, x, y), 1);
    }
    for (int y = -1; y <= 2; ++y) EXPECT_EQ(getpixel(store, 0, y), 1) << y;
  }
}

TEST(PcxRead, FileThatCannotBeReadGivesMinusOne) {
  TempDir dir;
  write_bytes(dir.file("short.pcx"), Bytes(100, 10));
  write_bytes(dir.file("empty.pcx"), Bytes{});
  BoxConsole bc;
  LineStore store;
  EXPECT_EQ(PCXRead(bc.obs, store, dir.file("missing.pcx").c_str(), SIZE_MAX), -1);
  EXPECT_EQ(PCXRead(bc.obs, store, dir.file("short.pcx").c_str(), SIZE_MAX), -1);
  EXPECT_EQ(PCXRead(bc.obs, store, dir.file("empty.pcx").c_str(), SIZE_MAX), -1);
  EXPECT_EQ(PCXRead(bc.obs, store, dir.path.c_str(), SIZE_MAX), -1);
  EXPECT_EQ(store.picturey, 0);
  EXPECT_TRUE(bc.boxes.empty()) << "the driver reports, not the reader";
}

// A header promising the largest image the reader supports over a body of 3
// bytes: the lines past the data read as ink and take almost no memory (a
// few buffers serve them all in turn), with or without the file to re-read.
TEST(PcxRead, TinyFileWithHugeHeader) {
  TempDir dir;
  PcxSpec s;
  s.maxX = 32766;
  s.maxY = 32766;
  s.picBytes = 8192;
  Bytes f = pcx_header(s);
  f.insert(f.end(), {0xC2, 0x00, 0x0F});
  const std::string path = dir.file("huge.pcx");
  write_bytes(path, f);

  for (const bool with_file : {true, false}) {
    SCOPED_TRACE(with_file ? "file open for re-reading" : "no file to re-read");
    BoxConsole bc;
    LineStore store;
    ASSERT_EQ(PCXRead(bc.obs, store, path.c_str(), SIZE_MAX), 0);
    EXPECT_EQ(store.picturex, 32767);
    EXPECT_EQ(store.picturey, 32767);
    EXPECT_EQ(store.datalines, 1);
    EXPECT_EQ(store.lseekptr[1], 131);
    EXPECT_EQ(store.lseekptr[32766], 131);
    // Memory follows the data in the file, not the header's claim (268 MB here).
    EXPECT_LE(static_cast<std::size_t>(resident_lines(store)) * static_cast<std::size_t>(store.lineCnt),
              std::size_t{1} << 20);
    if (with_file) {
      store.virtfd = std::fopen(path.c_str(), "rb");
      ASSERT_NE(store.virtfd, nullptr);
    }
    EXPECT_EQ(getpixel(store, 15, 0), 0);
    EXPECT_EQ(getpixel(store, 16, 0), 0);
    EXPECT_EQ(getpixel(store, 20, 0), 1);
    EXPECT_EQ(getpixel(store, 24, 0), 1);
    EXPECT_EQ(getpixel(store, 32765, 0), 1);
    EXPECT_EQ(getpixel(store, 0, 1), 1);
    EXPECT_EQ(getpixel(store, 0, 32766), 1);
    EXPECT_EQ(getpixel(store, 32765, 20000), 1);
    EXPECT_EQ(getpoint(store, 100, 30000, 8), 1);
    store.xorflag = 1;
    EXPECT_EQ(getpixel(store, 5, 31000), 0);
    // Line 0 gave its buffer to a blank line; it comes back from the file.
    if (with_file) {
      EXPECT_EQ(getpixel(store, 16, 0), 1);
    }
    if (store.virtfd != nullptr) std::fclose(store.virtfd);
    store.virtfd = nullptr;
    EXPECT_TRUE(bc.boxes.empty());
  }
}

// Blank lines past the data claim no memory of the budget: with room for 200
// lines and 20 lines of data in a file of 10000, nothing is refused.
TEST(PcxRead, BlankLinesPastTheDataLeaveTheBudgetToTheData) {
  TempDir dir;
  PcxSpec s;
  s.maxX = 63;
  s.maxY = 9999;
  s.picBytes = 8;
  Bytes f = pcx_header(s);
  const Bytes line = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  for (int y = 0; y < 20; ++y) pcx_encode_line(f, line.data(), line.size());
  const std::string path = dir.file("short.pcx");
  write_bytes(path, f);
  BoxConsole bc;
  LineStore store;
  ASSERT_EQ(PCXRead(bc.obs, store, path.c_str(), 8 * 200), 0);
  EXPECT_EQ(store.datalines, 20);
  for (int y = 0; y < 20; ++y) EXPECT_NE(store.lineptrptr[static_cast<std::size_t>(y)], nullptr) << y;
  EXPECT_EQ(bc.transcript.find("Virtueller Speicher"), std::string::npos) << bc.transcript;
  for (int y : {0, 19, 20, 5000, 9999}) EXPECT_EQ(getpixel(store, 3, y), 1) << y;  // 0x12: bit 3 set; blank: ink
  EXPECT_EQ(getpixel(store, 0, 7), 0);  // 0x12: the first bit clear
}

}  // namespace
}  // namespace zorbel
