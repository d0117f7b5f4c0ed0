// Both header lines: what the printer encodes the reader parses back, every
// field at its limits, byte by byte where the layout is fixed; and the name
// rules the reader applies to what it parses.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "zorbel/format.hpp"

namespace zorbel {
namespace {

using format::Header1;
using format::Header2;
using format::LineBytes;

uint16_t be16(const LineBytes& l, int at) { return static_cast<uint16_t>(l[at] << 8 | l[at + 1]); }

TEST(Header1, RoundTripsEveryFieldAtItsLimits) {
  const Header1 cases[] = {
      {format::kTypeData, "A", "", 0, 0},
      {format::kTypeData, "ABCDEFGH", "XYZ", 0xFFFFFFFFu, 0xFFFF},
      {format::kTypeCalibration, "CALIB", "", 1, 1},
      {0xFF, "n.m", "t_x", 0x01020304u, 0x0506},
      {format::kTypeData, "12345678", "9", 0x80000000u, 0x8000},
  };
  for (const Header1& h : cases) {
    SCOPED_TRACE(h.name + "." + h.ext);
    const LineBytes line = format::encode_header1(h);
    // Fixed places: type, blank-padded name and extension, size and the last field high byte first.
    EXPECT_EQ(line[0], h.type);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&line[1]), 8), (h.name + "        ").substr(0, 8));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&line[9]), 3), (h.ext + "   ").substr(0, 3));
    EXPECT_EQ(uint32_t{be16(line, 12)} << 16 | be16(line, 14), h.file_size);
    EXPECT_EQ(be16(line, 16), h.per_block);
    EXPECT_EQ(be16(line, 18), format::crc_of(line.data(), 18)) << "sealed with its line check";

    const Header1 back = format::parse_header1(line.data());
    EXPECT_EQ(back.type, h.type);
    EXPECT_EQ(back.name, h.name);
    EXPECT_EQ(back.ext, h.ext);
    EXPECT_EQ(back.file_size, h.file_size);
    EXPECT_EQ(back.per_block, h.per_block);
  }
}

TEST(Header2, RoundTripsEveryFieldAtItsLimits) {
  constexpr uint8_t C = format::kMarkChecked, I = format::kMarkIdentity, R = format::kMarkRecovery;
  const Header2 cases[] = {
      {0, 0, 0, 0, 0, 0},
      {1, 1, 1, C, 0, 0},
      {0xFFFF, 0xFFFF, 0xFFFF, C, 0xFFFFFFFFu, 0},
      {7, 3, 18, C, 0xCBF43926u, 0},
      {65535, 1, 65535, 0, 0, 0},
      {2, 1, 100, I, 0x01020304u, 0xFFFFFFFFu},
      {0xFFFF, 0xFFFF, 0, I, 0, 0},
      {9, 9, 65535, R, 0xA5A5A5A5u, 0x5A5A5A5Au},
  };
  for (const Header2& h : cases) {
    SCOPED_TRACE(std::to_string(h.total) + "/" + std::to_string(h.number) + " mark " + std::to_string(h.mark));
    const LineBytes line = format::encode_header2(h);
    EXPECT_EQ(be16(line, 0), h.total);
    EXPECT_EQ(be16(line, 2), h.number);
    EXPECT_EQ(be16(line, 4), h.count);
    if (h.mark != 0) {
      EXPECT_EQ(std::memcmp(&line[6], "ZCR", 3), 0);
      EXPECT_EQ(line[9], h.mark);
      EXPECT_EQ(uint32_t{be16(line, 10)} << 16 | be16(line, 12), h.check32);
    } else {
      for (int i = 6; i < 18; ++i) EXPECT_EQ(line[i], 0) << "byte " << i << " of a header without the check";
    }
    if (format::has_identity(h.mark)) {
      EXPECT_EQ(uint32_t{be16(line, 14)} << 16 | be16(line, 16), h.identity);
    } else {
      for (int i = 14; i < 18; ++i) EXPECT_EQ(line[i], 0) << "byte " << i << " without an identity";
    }
    EXPECT_EQ(be16(line, 18), format::crc_of(line.data(), 18));

    const Header2 back = format::parse_header2(line.data());
    EXPECT_EQ(back.total, h.total);
    EXPECT_EQ(back.number, h.number);
    EXPECT_EQ(back.count, h.count);
    EXPECT_EQ(back.mark, h.mark);
    if (h.mark != 0) {
      EXPECT_EQ(back.check32, h.check32);
    }
    EXPECT_EQ(back.identity, format::has_identity(h.mark) ? h.identity : 0u);
  }
}

// The mark must be whole and of a known version: any other four bytes are
// no payload check, and bytes 14..17 mean nothing then.
TEST(Header2, OnlyAWholeMarkOfAKnownVersionCounts) {
  const LineBytes line = format::encode_header2({1, 1, 1, format::kMarkIdentity, 0x12345678u, 0x9ABCDEF0u});
  ASSERT_EQ(format::parse_header2(line.data()).mark, format::kMarkIdentity);
  for (int i = 6; i < 10; ++i) {
    LineBytes bent = line;
    bent[i] ^= 0x20;
    const Header2 h = format::parse_header2(bent.data());
    EXPECT_EQ(h.mark, 0) << "byte " << i;
    EXPECT_EQ(h.identity, 0u) << "byte " << i;
  }
  for (uint8_t version : {uint8_t{'A'}, uint8_t{'c'}, uint8_t{0}, uint8_t{'Z'}}) {
    LineBytes other = line;
    other[9] = version;
    EXPECT_EQ(format::parse_header2(other.data()).mark, 0) << int{version};
  }
}

// The payload check starts with header line 1 and the bytes of header line 2
// that its version covers, never with the check bytes themselves.
TEST(PayloadCheck, CoversTheHeaderBytesOfItsVersion) {
  const LineBytes h1 = format::encode_header1({format::kTypeData, "DATA", "BIN", 100, 50});
  const LineBytes c = format::encode_header2({2, 1, 50, format::kMarkChecked, 0, 0});
  uint8_t covered[18 + 6];
  std::memcpy(covered, h1.data(), 18);
  std::memcpy(covered + 18, c.data(), 6);
  EXPECT_EQ(format::payload_check_start(h1.data(), c.data()), format::crc32_add(0, covered, sizeof covered));
  const LineBytes c2 = format::encode_header2({2, 1, 50, format::kMarkChecked, 0xDEADBEEFu, 0});
  EXPECT_EQ(format::payload_check_start(h1.data(), c2.data()), format::payload_check_start(h1.data(), c.data()));

  // With the identity: header line 2 but for the check's own four bytes.
  const LineBytes i = format::encode_header2({2, 1, 50, format::kMarkIdentity, 0, 0x11223344u});
  uint8_t covered_i[18 + 14];
  std::memcpy(covered_i, h1.data(), 18);
  std::memcpy(covered_i + 18, i.data(), 10);
  std::memcpy(covered_i + 28, i.data() + 14, 4);
  EXPECT_EQ(format::payload_check_start(h1.data(), i.data()), format::crc32_add(0, covered_i, sizeof covered_i));
  const LineBytes i2 = format::encode_header2({2, 1, 50, format::kMarkIdentity, 0xDEADBEEFu, 0x11223344u});
  EXPECT_EQ(format::payload_check_start(h1.data(), i2.data()), format::payload_check_start(h1.data(), i.data()));
  const LineBytes other_file = format::encode_header2({2, 1, 50, format::kMarkIdentity, 0, 0x11223345u});
  EXPECT_NE(format::payload_check_start(h1.data(), other_file.data()), format::payload_check_start(h1.data(), i.data()))
      << "the identity is covered";
}

TEST(NameFields, ScannedAsTheReaderTakesThem) {
  struct Case {
    const char* field;  // 8 bytes for the name, 3 for the extension
    bool is_name;
    const char* want;
  };
  const Case cases[] = {
      {"A:NAME  ", true, "NAME"},   {"        ", true, ""},       {"AB CD EF", true, "ABCDEF"},
      {"C:D:E   ", true, "E"},      {"A:B", false, "A:B"},        {" X ", false, "X"},
      {"ABCDEFGH", true, "ABCDEFGH"}, {"AB\0CDEFG", true, "AB"},
  };
  for (const Case& c : cases) {
    const int len = c.is_name ? 8 : 3;
    char out[9];
    format::scan_field(reinterpret_cast<const uint8_t*>(c.field), len, c.is_name, out);
    EXPECT_STREQ(out, c.want) << c.field;
  }
}

TEST(NameFields, RefusedWhereTheNameCannotBeCarried) {
  struct Case {
    std::string name;  // 8 bytes
    std::string ext;   // 3 bytes
    const char* why;   // nullptr: carried
  };
  const Case cases[] = {
      {"DATA    ", "BIN", nullptr},
      {"        ", "BIN", "leer"},
      {"..      ", "   ", "Verzeichnis"},
      {".       ", "BIN", "Verzeichnis"},
      {"A/B     ", "BIN", "Schrägstrich"},
      {"DATA    ", "B\\N", "Schrägstrich"},
      {"A\tB     ", "BIN", "Leerraum"},
      {std::string("AB\0CD   ", 8), "BIN", "Null-Byte"},
      {std::string("AB\0\0    ", 8), "BIN", nullptr},  // a zero byte that only ends the name
      {"DATA    ", std::string("B\0N", 3), "Null-Byte"},
  };
  for (const Case& c : cases) {
    LineBytes line{};
    line[0] = format::kTypeData;
    std::memcpy(&line[1], c.name.data(), 8);
    std::memcpy(&line[9], c.ext.data(), 3);
    const char* why = format::header1_refusal(line.data());
    if (c.why == nullptr) {
      EXPECT_EQ(why, nullptr) << c.name << "." << c.ext << ": " << why;
    } else {
      ASSERT_NE(why, nullptr) << c.name << "." << c.ext;
      EXPECT_STREQ(why, c.why) << c.name << "." << c.ext;
    }
  }
}

TEST(Lines, BlockLineCountAtTheShapesOfTheLastLine) {
  // Header lines, then ceil((c + 2) / 18) lines for the payload and its check.
  EXPECT_EQ(format::block_line_count(0), 3);
  EXPECT_EQ(format::block_line_count(16), 3);
  EXPECT_EQ(format::block_line_count(17), 4);
  EXPECT_EQ(format::block_line_count(18), 4);
  EXPECT_EQ(format::block_line_count(34), 4);
  EXPECT_EQ(format::block_line_count(35), 5);
  EXPECT_EQ(format::block_line_count(65535), 2 + (65537 + 17) / 18);
}

TEST(Lines, SealWritesTheCheckHighByteFirst) {
  LineBytes line{};
  for (int i = 0; i < 18; ++i) line[i] = static_cast<uint8_t>('1' + i % 9);
  format::seal_line(line);
  EXPECT_EQ(format::stored_line_check(line.data()), format::crc_of(line.data(), 18));
  EXPECT_EQ(line[18], format::crc_of(line.data(), 18) >> 8);
}

// Header lines read only through trial corrections are trusted on whether
// they fit one block of one file: a file of 10,000 bytes in blocks of 3,000
// is 4 blocks, the last of 1,000 bytes.
TEST(HeadersAgree, TotalNumberAndCountMustFitTheFile) {
  const Header1 data{format::kTypeData, "F", "BIN", 10000, 3000};
  const Header1 recovery{format::kTypeRecovery, "F", "BIN", 10000, 3000};
  struct Case {
    const Header1& h1;
    Header2 h2;
    bool agree;
  };
  const Case cases[] = {
      {data, {4, 1, 3000}, true},
      {data, {4, 4, 1000}, true},     // the last block holds the rest
      {data, {4, 4, 3000}, false},    // ... not a full block
      {data, {4, 2, 1000}, false},    // a block before the last is full
      {data, {4, 5, 3000}, false},    // past the total
      {data, {4, 0, 3000}, false},    // numbers start at 1
      {data, {1555, 1, 3000}, false}, // the total is the size over the payload per block
      // A recovery block: the code line and L = 1 + ceil(3002 / 18) = 168
      // recovery lines, 18 x 169 = 3042 bytes; at most 255 of them a data block.
      {recovery, {4, 7, 3042}, true},
      {recovery, {4, 1020, 3042}, true},
      {recovery, {4, 1021, 3042}, false},  // more than 255 a group of one data block
      {recovery, {4, 7, 342}, false},      // a payload no recovery block of this file has
      {recovery, {4, 7, 3060}, false},
      {recovery, {5, 1, 3042}, false},
      {recovery, {4, 0, 3042}, false},
      {Header1{format::kTypeData, "F", "", 0, 3000}, {1, 1, 0}, true},  // an empty file: one empty block
      {Header1{format::kTypeData, "F", "", 100, 0}, {1, 1, 100}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.h1.type) + ": " + std::to_string(c.h2.total) + " " + std::to_string(c.h2.number) +
                 " " + std::to_string(c.h2.count));
    EXPECT_EQ(format::headers_agree(c.h1, c.h2), c.agree);
  }
}

}  // namespace
}  // namespace zorbel
