// getheader and getdata: header fields, names, the payload as read, the
// block check and its stored bytes, progress, and the refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zorbel/codes.hpp"
#include "zorbel/console.hpp"
#include "zorbel/decode.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/block.hpp"
#include "zorbel/state.hpp"
#include "support/reader.hpp"

namespace zorbel {
namespace {

using Line = std::array<uint8_t, 18>;

void put16(Line& l, int at, unsigned v) {
  l[static_cast<size_t>(at)] = static_cast<uint8_t>(v >> 8);
  l[static_cast<size_t>(at + 1)] = static_cast<uint8_t>(v);
}

// Header line 1, field by field. `name` and `ext` are copied byte for byte
// (they may hold zero bytes), padded with blanks.
Line header1(int type, const std::string& name, const std::string& ext, uint32_t size, unsigned len = 0x1234) {
  Line l{};
  l[0] = static_cast<uint8_t>(type);  // block type
  for (int i = 0; i < 8; ++i)         // name, bytes 1..8
    l[static_cast<size_t>(1 + i)] = i < static_cast<int>(name.size()) ? static_cast<uint8_t>(name[static_cast<size_t>(i)]) : ' ';
  for (int i = 0; i < 3; ++i)  // extension, bytes 9..11
    l[static_cast<size_t>(9 + i)] = i < static_cast<int>(ext.size()) ? static_cast<uint8_t>(ext[static_cast<size_t>(i)]) : ' ';
  put16(l, 12, size >> 16);  // file size, most significant byte first
  put16(l, 14, size & 0xFFFF);
  put16(l, 16, len);  // payload bytes per block, kept only
  return l;
}

// Header line 2: block total, block number, payload bytes; bytes 6..17 unused.
Line header2(unsigned total, unsigned no, unsigned count) {
  Line l{};
  put16(l, 0, total);
  put16(l, 2, no);
  put16(l, 4, count);
  for (int i = 6; i < 18; ++i) l[static_cast<size_t>(i)] = static_cast<uint8_t>(0xA0 + i);
  return l;
}

// The data lines: the payload, directly followed by the block check (high,
// low), cut into 18-byte lines; the rest of the last line is filler.
std::vector<Line> data_lines(const std::vector<uint8_t>& payload, uint16_t check) {
  std::vector<uint8_t> stream = payload;
  stream.push_back(static_cast<uint8_t>(check >> 8));
  stream.push_back(static_cast<uint8_t>(check));
  std::vector<Line> lines;
  for (size_t at = 0; at < stream.size(); at += 18) {
    Line l;
    l.fill(0xEE);
    for (size_t i = 0; i < 18 && at + i < stream.size(); ++i) l[i] = stream[at + i];
    lines.push_back(l);
  }
  return lines;
}

uint16_t block_check(const Line& h1, const Line& h2, const std::vector<uint8_t>& payload) {
  uint16_t c = 0;
  for (uint8_t b : h1) format::update_crc(b, &c);
  for (uint8_t b : h2) format::update_crc(b, &c);
  for (uint8_t b : payload) format::update_crc(b, &c);
  return c;
}

using support::ConsoleReader;

std::string row(const ConsoleReader& rd, int r) { return screen_row(rd.con.screen, r); }
// The text a printer left from column `col` of row `r`.
std::string at(const ConsoleReader& rd, int r, int col, size_t len) {
  return row(rd, r).substr(static_cast<size_t>(col - 1), len);
}

class Payload : public ::testing::Test {
 protected:
  void feed(const Line& l) { std::memcpy(rd.smp.byteline, l.data(), 18); }
  int header(const Line& l, int tog) {
    feed(l);
    return getheader(rd, tog);
  }
  int data(const Line& l) {
    feed(l);
    return getdata(rd);
  }

  ConsoleReader rd;
};

class PayloadSizes : public Payload, public ::testing::WithParamInterface<int> {};

TEST_P(PayloadSizes, BlockIsWrittenCheckedAndShown) {
  const int size = GetParam();
  std::vector<uint8_t> payload;
  for (int i = 0; i < size; ++i) payload.push_back(static_cast<uint8_t>((i * 131 + 7) >> 1));
  const Line h1 = header1(1, "DATA", "TXT", 1000000u + static_cast<uint32_t>(size));
  const Line h2 = header2(9, 7, static_cast<unsigned>(size));
  const uint16_t check = block_check(h1, h2, payload);

  ASSERT_EQ(header(h1, 2), kHeaderAccepted);
  EXPECT_EQ(rd.blk.block_type, 1);
  EXPECT_EQ(rd.blk.block_bytes, 1000000u + static_cast<uint32_t>(size));
  EXPECT_EQ(rd.blk.block_len, 0x1234);
  ASSERT_EQ(header(h2, 1), kHeaderAccepted);
  EXPECT_EQ(rd.blk.block_total, 9);
  EXPECT_EQ(rd.blk.block_no, 7);
  EXPECT_EQ(rd.blk.block_count, size);
  EXPECT_EQ(rd.blk.block_ocount, size);
  EXPECT_EQ(rd.blk.filename, "DATA.TXT");
  EXPECT_EQ(rd.blk.foutname, "DATA.7");
  EXPECT_EQ(rd.blk.crc_flag, 2);
  ASSERT_TRUE(rd.blk.fout);
  EXPECT_TRUE(rd.blk.opened);
  EXPECT_EQ(at(rd, 10, 3, 40), "Blockname: DATA.TXT        Block 7 aus 9");
  const std::string total = format437("Total: %d Bytes", 1000000 + size);
  const std::string current = format437("Aktuell: %d Bytes", size);
  EXPECT_EQ(at(rd, 11, 7, total.size()), total);
  EXPECT_EQ(at(rd, 12, 5, current.size()), current);

  const std::vector<Line> lines = data_lines(payload, check);
  // The last line is the one that completes the stored check bytes.
  ASSERT_EQ(lines.size(), static_cast<size_t>((size + 2 + 17) / 18));
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    const int busy = data(lines[i]);
    const bool last = i + 1 == lines.size();
    EXPECT_EQ(busy, last ? kBlockComplete : kMoreLines);
    const long written = std::min<long>(static_cast<long>(18 * (i + 1)), size);
    const long pct = size == 0 ? 100 : written * 100 / size;
    const std::string shown = format437("gelesen: %ld %%    ", pct);
    EXPECT_EQ(at(rd, 13, 3, shown.size()), shown);
    if (HasFailure()) return;
  }
  EXPECT_FALSE(rd.blk.fout);
  EXPECT_EQ(rd.blk.crc_flag, 0);
  EXPECT_EQ(rd.blk.crc_val, check);
  EXPECT_EQ(rd.blk.crc_compare, check);
  EXPECT_EQ(rd.blk.payload, payload);

  // Once complete, a further line changes nothing and shows 100 percent.
  Line junk;
  junk.fill(0x55);
  EXPECT_EQ(data(junk), kBlockComplete);
  EXPECT_EQ(rd.blk.crc_compare, check);
  EXPECT_EQ(at(rd, 13, 3, 13), "gelesen: 100 ");
  EXPECT_EQ(rd.blk.payload, payload);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PayloadSizes, ::testing::Values(0, 1, 16, 17, 18, 19, 35, 36, 37, 65535));

// A wrong stored check shows as crc_val != crc_compare, for every place the
// two check bytes can fall: within a line, split over two lines, in the next line.
TEST_F(Payload, StoredCheckIsPickedUpWhereItFalls) {
  for (int size : {5, 16, 17, 18}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> payload(static_cast<size_t>(size), 0x42);
    const Line h1 = header1(1, "CHK", "", static_cast<uint32_t>(size));
    const Line h2 = header2(1, 1, static_cast<unsigned>(size));
    const uint16_t check = block_check(h1, h2, payload);
    const uint16_t stored = static_cast<uint16_t>(check ^ 0x0101);
    ASSERT_EQ(header(h1, 2), kHeaderAccepted);
    ASSERT_EQ(header(h2, 1), kHeaderAccepted);
    int busy = kMoreLines;
    for (const Line& l : data_lines(payload, stored)) busy = data(l);
    EXPECT_EQ(busy, kBlockComplete);
    EXPECT_EQ(rd.blk.crc_val, check);
    EXPECT_EQ(rd.blk.crc_compare, stored);
  }
}

// Names: blanks skipped, a colon empties the base name, a zero byte ends it.
struct NameCase {
  std::string name, ext;
  std::string block_name, block_ext, filename;
};

TEST_F(Payload, NamesAreScannedFromTheirFields) {
  const NameCase cases[] = {
      {"DATA", "TXT", "DATA", "TXT", "DATA.TXT"},
      {"A:NAME", "", "NAME", "", "NAME."},
      {" D A T ", "T X", "DAT", "TX", "DAT.TX"},
      {"C:\\X:AB", "BIN", "AB", "BIN", "AB.BIN"},
      {std::string("AB\0\0 \0\0\0", 8), "TXT", "AB", "TXT", "AB.TXT"},
      {"EIGHTCHR", "A:B", "EIGHTCHR", "A:B", "EIGHTCHR.A:B"},
      {"n\x84me", std::string("x\0\0", 3), "n\x84me", "x", "n\x84me.x"},
      // A leading dot would hide the fragments and the info file from the
      // sweep: it becomes '_', as the printer maps it.
      {".hidden", "TXT", "_hidden", "TXT", "_hidden.TXT"},
      {" .A", "B", "_A", "B", "_A.B"},
      {"X:.rc", "", "_rc", "", "_rc."},
      {"...", "", "_..", "", "_..."},
      {"A.B", ".C", "A.B", ".C", "A.B..C"},  // a dot in the extension hides nothing
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.filename);
    ASSERT_EQ(header(header1(1, c.name, c.ext, 10), 2), kHeaderAccepted);
    EXPECT_EQ(std::string(rd.blk.block_name), c.block_name);
    EXPECT_EQ(std::string(rd.blk.block_ext), c.block_ext);
    ASSERT_EQ(header(header2(3, 2, 10), 1), kHeaderAccepted);
    EXPECT_EQ(rd.blk.filename, c.filename);
    EXPECT_EQ(rd.blk.foutname, c.block_name + ".2");
    close_payload(rd.blk);
  }
}

// Names that would leave the directory, or that the info line cannot carry,
// are refused: no file, and header line 2 is refused as well.
TEST_F(Payload, HostileNamesAreRefused) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "TXT"},          // blanks only: empty base name
      {"X:", "TXT"},        // the colon leaves nothing
      {".", "TXT"},         // the current directory
      {"..", ""},           // its parent
      {"A:..", "TXT"},      // the parent after a colon
      {"../ETC", "TXT"},    // a path
      {"A/B", "TXT"},       // a path
      {"A\\B", "TXT"},      // a path elsewhere
      {"A\tB", "TXT"},      // white space the info line cannot carry
      {"A\nB", "TXT"},      // the same
      {std::string("AB\0CD", 5), "TXT"},  // a zero byte hiding a longer name
      {std::string("AB\0:", 4), "TXT"},   // the same with a colon
      {"DATA", "/X"},       // an extension with a path
      {"DATA", "\\X"},
      {"DATA", "X\rY"},
      {"DATA", std::string("A\0B", 3)},
  };
  for (const auto& [name, ext] : cases) {
    SCOPED_TRACE(testing::PrintToString(name) + " " + testing::PrintToString(ext));
    EXPECT_EQ(header(header1(1, name, ext, 10), 2), kNotDataBlock);
    EXPECT_NE(rd.blk.block_type, 1);
    EXPECT_EQ(at(rd, 6, 3, 33), cp437("Fehler: Blockname nicht zulässig "));
    EXPECT_EQ(std::string(rd.blk.block_name), "dummy000");
    EXPECT_EQ(header(header2(1, 1, 10), 1), kNotDataBlock);
    EXPECT_FALSE(rd.blk.fout);
    EXPECT_FALSE(rd.blk.opened) << "no payload";
    EXPECT_TRUE(rd.blk.filename.empty());
  }
}

// The reason of a refusal stands in the status row in code page 437 (the
// words are UTF-8 in the source), like every other text.
TEST_F(Payload, RefusalReasonIsShownInCodePage437) {
  const struct {
    std::string name, ext;
    const char* why;
  } cases[] = {
      {"A/B", "TXT", "Schrägstrich"},
      {"DATA", "\\X", "Schrägstrich"},
      {"A\tB", "TXT", "Leerraum"},
      {"", "TXT", "leer"},
      {"..", "", "Verzeichnis"},
      {std::string("AB\0CD", 5), "TXT", "Null-Byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(header(header1(1, c.name, c.ext, 10), 2), kNotDataBlock);
    const std::string text = cp437(std::string("Fehler: Blockname nicht zulässig (") + c.why + "), Block wird ignoriert");
    EXPECT_EQ(at(rd, 6, 3, text.size() + 1), text + " ");
  }
}

// Calibration and unknown blocks: a status text, placeholder names, no file.
TEST_F(Payload, OtherBlockTypesAreDropped) {
  const struct {
    int type;
    const char* text;
    const char* name;
  } cases[] = {
      {0, "Justage Block gefunden, wird ignoriert.", "justage0"},
      {2, "Fehler: Unbekannter Blocktyp, wird ignoriert.", "dummy000"},
      {255, "Fehler: Unbekannter Blocktyp, wird ignoriert.", "dummy000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(header(header1(c.type, "DATA", "TXT", 99), 2), kNotDataBlock);
    EXPECT_EQ(rd.blk.block_type, c.type);
    EXPECT_EQ(row(rd, 6), "  " + cp437(c.text) + std::string(78 - std::strlen(c.text), ' '));
    EXPECT_EQ(std::string(rd.blk.block_name), c.name);
    EXPECT_EQ(rd.blk.foutname, c.name);
    EXPECT_EQ(std::string(rd.blk.block_ext), "");
    EXPECT_EQ(rd.blk.block_bytes, 0u);
    EXPECT_EQ(header(header2(4, 2, 10), 1), kNotDataBlock);
    EXPECT_EQ(rd.blk.block_total, 0);
    EXPECT_FALSE(rd.blk.fout);
    EXPECT_FALSE(rd.blk.opened) << "no payload";
  }
  // A block check over both header lines was still formed.
  EXPECT_NE(rd.blk.crc_val, 0);
}

}  // namespace
}  // namespace zorbel
