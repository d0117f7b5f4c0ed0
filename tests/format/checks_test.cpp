// The checks of the block format: CRC-16 of lines and blocks, CRC-32 of the payload.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zorbel/format.hpp"

namespace zorbel {
namespace {

const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

TEST(Crc32, CatalogueValuesAndChaining) {
  EXPECT_EQ(format::crc32_add(0, bytes("123456789"), 9), 0xCBF43926u);
  EXPECT_EQ(format::crc32_add(0, bytes(""), 0), 0u);
  // No bytes (an empty payload, whose data may be null) leave a check as it is.
  EXPECT_EQ(format::crc32_add(0x414FA339u, nullptr, 0), 0x414FA339u);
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

// A block sealed as the printer seals it holds its checks; any byte the
// checks cover, changed, breaks them. An error the block check cannot see
// (a multiple of its polynomial at the payload's end) is seen by the
// payload check, where the block carries one.
TEST(BlockChecks, SealedBlockHoldsAndEveryCoveredByteCounts) {
  std::mt19937 rng(7);
  std::vector<uint8_t> payload(100);
  for (uint8_t& b : payload) b = static_cast<uint8_t>(rng());
  const format::LineBytes h1 = format::encode_header1({format::kTypeData, "NAME", "BIN", 1000, 100});
  for (const uint8_t mark : {uint8_t{0}, format::kMarkChecked, format::kMarkIdentity, format::kMarkRecovery}) {
    SCOPED_TRACE(int(mark));
    const format::SealedBlock b = format::seal_block(h1.data(), {10, 3, 100, mark, 0, 0x12345678u}, payload);
    ASSERT_EQ(b.stream.size(), payload.size() + 2);
    EXPECT_TRUE(format::block_checks_hold(h1.data(), b.h2.data(), b.stream, payload.size()));
    EXPECT_EQ(format::parse_header2(b.h2.data()).mark, mark);
    for (size_t at = 0; at < b.stream.size(); ++at) {
      std::vector<uint8_t> s = b.stream;
      s[at] ^= 0x10;
      EXPECT_FALSE(format::block_checks_hold(h1.data(), b.h2.data(), s, payload.size())) << "stream " << at;
    }
    for (int at = 0; at < format::kLineBytes; ++at) {
      format::LineBytes h1x = h1, h2x = b.h2;
      h1x[static_cast<size_t>(at)] ^= 0x01;
      h2x[static_cast<size_t>(at)] ^= 0x01;
      EXPECT_FALSE(format::block_checks_hold(h1x.data(), b.h2.data(), b.stream, payload.size())) << "h1 " << at;
      EXPECT_FALSE(format::block_checks_hold(h1.data(), h2x.data(), b.stream, payload.size())) << "h2 " << at;
    }
    EXPECT_FALSE(format::block_checks_hold(h1.data(), b.h2.data(), {b.stream.begin(), b.stream.end() - 1},
                                           payload.size()));
    // Three bytes whose CRC-16 is zero, added to the last payload bytes.
    uint32_t e = 1;
    for (; e < (1u << 24); ++e) {
      const uint8_t x[3] = {static_cast<uint8_t>(e >> 16), static_cast<uint8_t>(e >> 8), static_cast<uint8_t>(e)};
      if (format::crc_of(x, 3) == 0) break;
    }
    ASSERT_LT(e, 1u << 24);
    std::vector<uint8_t> s = b.stream;
    for (int k = 0; k < 3; ++k) s[payload.size() - 3 + static_cast<size_t>(k)] ^= static_cast<uint8_t>(e >> (16 - 8 * k));
    EXPECT_EQ(format::block_checks_hold(h1.data(), b.h2.data(), s, payload.size()), mark == 0);
  }
}

}  // namespace
}  // namespace zorbel
