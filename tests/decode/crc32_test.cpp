// The payload check's CRC-32: the catalogue check value and chaining.
#include <gtest/gtest.h>

#include <cstring>

#include "zorbel/decode.hpp"

namespace {

const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

TEST(Crc32, CatalogueValuesAndChaining) {
  EXPECT_EQ(zorbel::crc32_add(0, bytes("123456789"), 9), 0xCBF43926u);
  EXPECT_EQ(zorbel::crc32_add(0, bytes(""), 0), 0u);
  EXPECT_EQ(zorbel::crc32_add(0, bytes("a"), 1), 0xE8B7BE43u);
  // Chained calls give the value of one call over the whole.
  const char* text = "The quick brown fox jumps over the lazy dog";
  const size_t n = std::strlen(text);
  EXPECT_EQ(zorbel::crc32_add(0, bytes(text), n), 0x414FA339u);
  for (size_t cut : {size_t{0}, size_t{1}, size_t{17}, n}) {
    const uint32_t first = zorbel::crc32_add(0, bytes(text), cut);
    EXPECT_EQ(zorbel::crc32_add(first, bytes(text) + cut, n - cut), 0x414FA339u) << cut;
  }
}

}  // namespace
