#include "zorbel/decode.hpp"

namespace zorbel {

// CRC-16/KERMIT in table-free form: reflected polynomial 0x8408, low bit first.
void update_crc(uint8_t ch, uint16_t* crc) {
  const unsigned t = (*crc ^ ch) & 0xFFu;
  const unsigned tl = t & 0x0Fu;
  *crc = static_cast<uint16_t>((*crc >> 8) ^ (t << 8) ^ (t << 3) ^ (t >> 4) ^ (tl << 7) ^ tl ^ (tl << 12));
}

uint16_t crc_of(const uint8_t* bytes, int n) {
  uint16_t crc = 0;
  for (int i = 0; i < n; ++i) update_crc(bytes[i], &crc);
  return crc;
}

}  // namespace zorbel
