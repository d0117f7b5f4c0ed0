// The checks of the block format: CRC-16 of lines and blocks, CRC-32 of the payload.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "zorbel/format.hpp"

namespace zorbel {
namespace {

const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

TEST(Crc32, CatalogueValuesAndChaining) {
  EXPECT_EQ(format::crc32_add(0, bytes("123456789"), 9), 0xCBF43926u);
  EXPECT_EQ(format::crc32_add(0, bytes(""), 0), 0u);
  EXPECT_EQ(format::crc32_add(0, bytes("a"), 1), 0xE8B7BE43u);
  // Chained calls give the value of one call over the whole.
  const char* text = "The quick brown fox jumps over the lazy dog";
  const size_t n = std::strlen(text);
  EXPECT_EQ(format::crc32_add(0, bytes(text), n), 0x414FA339u);
  for (size_t cut : {size_t{0}, size_t{1}, size_t{17}, n}) {
    const uint32_t first = format::crc32_add(0, bytes(text), cut);
    EXPECT_EQ(format::crc32_add(first, bytes(text) + cut, n - cut), 0x414FA339u) << cut;
  }
}

// A long input against the bitwise definition (reflected polynomial
// 0xEDB88320, one bit at a time), in one call and in two pieces.
TEST(Crc32, LongInputAsTheBitwiseDefinition) {
  std::string big(70000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(255 - i % 7);
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : big) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  const uint32_t want = ~c;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(big.data());
  EXPECT_EQ(format::crc32_add(0, p, big.size()), want);
  EXPECT_EQ(format::crc32_add(format::crc32_add(0, p, 1000), p + 1000, big.size() - 1000), want);
}

TEST(UpdateCrc, KnownValues) {
  const std::string check = "123456789";
  EXPECT_EQ(format::crc_of(reinterpret_cast<const uint8_t*>(check.data()), 9), 0x2189);
  // By hand from the step: one byte 0x01 gives the polynomial terms 0x1189;
  // 0x80 gives 0x8408, the reflected polynomial itself.
  const struct {
    uint16_t start;
    uint8_t ch;
    uint16_t want;
  } cases[] = {{0, 0x00, 0x0000}, {0, 0x01, 0x1189}, {0, 0x80, 0x8408}, {0x0001, 0x00, 0x1189}, {0x1234, 0x34, 0x0012}};
  for (const auto& c : cases) {
    uint16_t crc = c.start;
    format::update_crc(c.ch, &crc);
    EXPECT_EQ(crc, c.want) << std::hex << c.start << " + " << int(c.ch);
  }
  EXPECT_EQ(format::crc_of(nullptr, 0), 0);
}

// The fast search rests on this: with start 0 and no final inversion the
// check of a XOR b is the XOR of the checks.
TEST(UpdateCrc, IsLinearOverEqualLengths) {
  std::mt19937 rng(1);
  for (int i = 0; i < 200; ++i) {
    uint8_t a[18], b[18], x[18];
    for (int k = 0; k < 18; ++k) {
      a[k] = static_cast<uint8_t>(rng());
      b[k] = static_cast<uint8_t>(rng());
      x[k] = a[k] ^ b[k];
    }
    EXPECT_EQ(format::crc_of(x, 18), format::crc_of(a, 18) ^ format::crc_of(b, 18));
  }
}

}  // namespace
}  // namespace zorbel
