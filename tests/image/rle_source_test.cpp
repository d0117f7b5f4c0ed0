// The run-length decoder over its own read buffer: whatever the buffer's
// size, so wherever its end falls (between a count and its data byte, in a
// run, at a line's end), the lines and their file offsets are those of a
// decoder that sees the whole file at once; and so are the lines that
// PCXRead copies from the line before.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <utility>

#include "image_test_util.hpp"
#include "rle_line.hpp"

namespace zorbel {
namespace {

using namespace zorbel::support;

// The same reference loop as the decoder's contract, over bytes in memory.
struct Decoded {
  Bytes bytes;
  std::vector<long> offsets;
};
Decoded reference(const Bytes& code, int lines, int lineCnt) {
  Decoded d;
  std::size_t at = 0;
  for (int y = 0; y < lines; ++y) {
    d.offsets.push_back(static_cast<long>(at));
    int n = 0;
    while (n < lineCnt && at < code.size()) {
      const int c = code[at++];
      if ((c & 0xC0) == 0xC0) {
        if (at == code.size()) break;
        const int d8 = code[at++];
        for (int k = std::min(c & 0x3F, lineCnt - n); k > 0; --k, ++n) d.bytes.push_back(static_cast<uint8_t>(d8));
      } else {
        d.bytes.push_back(static_cast<uint8_t>(c));
        ++n;
      }
    }
    for (; n < lineCnt; ++n) d.bytes.push_back(0xFF);
  }
  return d;
}

// Codes of every kind: literals, runs of 0..63 (runs longer than the rest of
// a line are cut), counts as the last byte of the file.
Bytes random_code(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes code;
  while (code.size() < size) {
    if (rng() % 3 == 0) {
      code.push_back(static_cast<uint8_t>(0xC0 | (rng() % 64)));
      code.push_back(static_cast<uint8_t>(rng()));
    } else {
      code.push_back(static_cast<uint8_t>(rng() % 0xC0));
    }
  }
  return code;
}

TEST(LineSource, AnyBufferSizeDecodesAsTheWholeFile) {
  struct Case {
    const char* name;
    Bytes code;
    int lines, lineCnt;
  };
  Bytes ends_in_count = random_code(300, 3);
  ends_in_count.push_back(0xC5);
  const Case cases[] = {
      {"lines_of_7", random_code(600, 1), 120, 7},
      {"lines_of_40", random_code(900, 2), 30, 40},
      {"truncated_after_a_count", ends_in_count, 40, 13},
      {"file_shorter_than_the_image", random_code(50, 4), 20, 9},
      {"empty", {}, 3, 4},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(std::string(c.name) + ".rle");
    write_bytes(path, c.code);
    const Decoded want = reference(c.code, c.lines, c.lineCnt);
    for (const auto& [cap, branchless] : {std::pair<std::size_t, bool>{1, true}, {2, true}, {3, false}, {3, true},
                                          {5, true}, {64, false}, {64, true}, {4096, false}, {4096, true}}) {
      SCOPED_TRACE(testing::Message() << cap << (branchless ? " branchless" : " with branches"));
      std::FILE* f = std::fopen(path.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      Bytes buf(cap);
      LineSource src(f, 0, buf.data(), buf.size());
      Bytes got(static_cast<std::size_t>(c.lines * c.lineCnt), 0x5A);
      std::vector<long> offsets;
      for (int y = 0; y < c.lines; ++y) {
        offsets.push_back(src.pos());
        // Every other line skipped without a buffer: the offsets must not change.
        uint8_t* out = y % 2 == 1 ? nullptr : got.data() + y * c.lineCnt;
        decode_line(src, out, c.lineCnt, branchless);
        if (out == nullptr)
          std::copy(want.bytes.begin() + y * c.lineCnt, want.bytes.begin() + (y + 1) * c.lineCnt,
                    got.begin() + y * c.lineCnt);
      }
      std::fclose(f);
      EXPECT_EQ(got, want.bytes);
      EXPECT_EQ(offsets, want.offsets);
    }
  }
}

// The code of one line of `lineCnt` bytes: literals and runs of 0..63 at
// random, the last run often cut at the line's end.
Bytes line_code(int lineCnt, std::mt19937& rng) {
  Bytes code;
  for (int n = 0; n < lineCnt;) {
    if (rng() % 2 == 0) {
      const int count = static_cast<int>(rng() % 64);
      code.push_back(static_cast<uint8_t>(0xC0 | count));
      code.push_back(static_cast<uint8_t>(rng()));
      n += count;
    } else {
      code.push_back(static_cast<uint8_t>(rng() % 0xC0));
      ++n;
    }
  }
  return code;
}

// Lines that repeat the code of the line before are copied, not decoded:
// over a file much larger than the read buffer (so that its end falls in
// and between repeated lines), with lines that repeat 1 to 8 times, codes
// that end in a cut run, a file that ends inside a repetition, and a budget
// that leaves the later lines without a buffer, the store and the offsets
// are those of decoding every line.
TEST(PcxRead, RepeatedLinesReadAsDecoded) {
  std::mt19937 rng(31);
  const int lineCnt = 300;
  Bytes code;
  int lines = 0;
  while (code.size() < 600000) {
    const Bytes one = line_code(lineCnt, rng);
    for (int k = static_cast<int>(1 + rng() % 8); k > 0; --k, ++lines) code.insert(code.end(), one.begin(), one.end());
  }
  code.resize(code.size() - 7);  // the last line cut short
  const int extra = 5;           // and lines past the end of the file
  const Decoded want = reference(code, lines + extra, lineCnt);
  PcxSpec head;
  head.maxX = static_cast<uint16_t>(8 * lineCnt - 1);
  head.maxY = static_cast<uint16_t>(lines + extra - 1);
  head.picBytes = static_cast<uint16_t>(lineCnt);
  Bytes file = pcx_header(head);
  file.insert(file.end(), code.begin(), code.end());
  TempDir dir;
  const std::string path = dir.file("repeats.pcx");
  write_bytes(path, file);
  for (const int budget_lines : {lines + extra, lines / 2}) {
    SCOPED_TRACE(budget_lines);
    BoxConsole bc;
    LineStore store;
    ASSERT_EQ(PCXRead(bc.obs, store, path.c_str(), static_cast<std::size_t>(budget_lines) * lineCnt), 0);
    std::vector<long> offsets = want.offsets;
    for (long& o : offsets) o += kPcxHeaderSize;
    EXPECT_EQ(store.lseekptr, offsets);
    int resident = 0;
    for (int y = 0; y < store.picturey; ++y) {
      const uint8_t* line = store.lineptrptr[static_cast<std::size_t>(y)];
      if (line == nullptr) continue;
      ++resident;
      ASSERT_EQ(Bytes(line, line + lineCnt),
                Bytes(want.bytes.begin() + y * lineCnt, want.bytes.begin() + (y + 1) * lineCnt))
          << y;
    }
    EXPECT_EQ(resident, budget_lines == lines + extra ? lines + extra : budget_lines - 9);
  }
}

// A line re-decoded from its offset with a buffer shorter than its code.
TEST(PcxLine, LineLongerThanTheReadBuffer) {
  std::mt19937 rng(21);
  std::vector<Bytes> rows(5, Bytes(3000));
  for (Bytes& r : rows)
    for (uint8_t& b : r) b = static_cast<uint8_t>(rng());  // a quarter of them take two bytes
  TempDir dir;
  const std::string path = dir.file("wide.pcx");
  write_bytes(path, pcx_file(8 * 3000, rows));
  BoxConsole bc;
  LineStore store;
  ASSERT_EQ(PCXRead(bc.obs, store, path.c_str(), SIZE_MAX), 0);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  for (int y = 4; y >= 0; --y) {
    uint8_t* line = store.lineptrptr[static_cast<std::size_t>(y)];
    std::fill(line, line + store.lineCnt, 0x5A);
    PCXline(store, y, f);
  }
  std::fclose(f);
  EXPECT_EQ(store_bytes(store), concat(rows));
}

}  // namespace
}  // namespace zorbel
