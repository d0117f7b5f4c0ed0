// The line and block check (CRC-16/KERMIT) and the payload check (CRC-32).
#include "zorbel/format.hpp"

namespace zorbel::format {

// CRC-16/KERMIT in table-free form: reflected polynomial 0x8408, low bit first.
void update_crc(uint8_t ch, uint16_t* crc) {
  const unsigned t = (*crc ^ ch) & 0xFFu;
  const unsigned tl = t & 0x0Fu;
  *crc = static_cast<uint16_t>((*crc >> 8) ^ (t << 8) ^ (t << 3) ^ (t >> 4) ^ (tl << 7) ^ tl ^ (tl << 12));
}

uint16_t crc_of(const uint8_t* bytes, std::size_t n) {
  uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) update_crc(bytes[i], &crc);
  return crc;
}

namespace {

struct Crc32Table {
  uint32_t v[256];
  constexpr Crc32Table() : v() {
    for (uint32_t i = 0; i < 256; ++i) {
      // Entry i is what eight shifts make of i alone. For i = 128, seven shifts bring the set bit
      // down to bit 0 and the eighth leaves 0xEDB88320.
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      v[i] = c;
    }
  }
};
constexpr Crc32Table kCrc32;

}  // namespace

// Takes and returns the inverted register, so a run may be split: the result for the first piece
// is the crc argument for the next.
uint32_t crc32_add(uint32_t crc, const uint8_t* bytes, std::size_t n) {
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) crc = kCrc32.v[(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
  return ~crc;
}

// Call this after the fields are filled in, as a later change to the first kLineBytes bytes makes
// the check stale.
void seal_line(LineBytes& line) {
  const uint16_t check = crc_of(line.data(), kLineBytes);
  line[kLineCheckHigh] = static_cast<uint8_t>(check >> 8);
  line[kLineCheckLow] = static_cast<uint8_t>(check);
}

uint16_t stored_line_check(const uint8_t* line) {
  return static_cast<uint16_t>(line[kLineCheckHigh] << 8 | line[kLineCheckLow]);
}

}  // namespace zorbel::format
