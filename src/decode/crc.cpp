/*
 * Computes two checks over byte runs: a 16-bit CRC folded in byte by byte without a table, and a
 * CRC-32 looked up in a table built at compile time.
 */
#include "zorbel/decode.hpp"

namespace zorbel {

// CRC-16/KERMIT in table-free form: reflected polynomial 0x8408, low bit first.
void update_crc(uint8_t ch, uint16_t* crc) {
  const unsigned t = (*crc ^ ch) & 0xFFu;
  const unsigned tl = t & 0x0Fu;
  *crc = static_cast<uint16_t>((*crc >> 8) ^ (t << 8) ^ (t << 3) ^ (t >> 4) ^ (tl << 7) ^ tl ^ (tl << 12));
}

namespace {

struct Crc32Table {
  uint32_t v[256];
  constexpr Crc32Table() : v() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      v[i] = c;
    }
  }
};
constexpr Crc32Table kCrc32;

}  // namespace

// The inversion on entry undoes the one on exit, so an earlier result can be passed in to
// continue; a new run starts with 0.
uint32_t crc32_add(uint32_t crc, const uint8_t* bytes, size_t n) {
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = kCrc32.v[(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
  return ~crc;
}

uint16_t crc_of(const uint8_t* bytes, int n) {
  uint16_t crc = 0;
  for (int i = 0; i < n; ++i) update_crc(bytes[i], &crc);
  return crc;
}

}  // namespace zorbel
