// The line and block check (CRC-16/KERMIT) and the payload check (CRC-32).
#include <zlib.h>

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

// zlib's CRC-32 is this one (its start and chaining included) and works
// several bytes a step: the identity of a whole file is checked at every join.
uint32_t crc32_add(uint32_t crc, const uint8_t* bytes, std::size_t n) {
  // zlib takes a null buffer as "give the start value": no bytes leave crc as it is.
  if (n == 0) return crc;
  return static_cast<uint32_t>(crc32_z(crc, bytes, n));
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

uint16_t block_check(const uint8_t* h1, const uint8_t* h2, const uint8_t* payload, std::size_t n) {
  uint16_t crc = crc_of(h1, kLineBytes);
  for (int i = 0; i < kLineBytes; ++i) update_crc(h2[i], &crc);
  for (std::size_t i = 0; i < n; ++i) update_crc(payload[i], &crc);
  return crc;
}

uint32_t payload_check(const uint8_t* h1, const uint8_t* h2, const uint8_t* payload, std::size_t n) {
  return crc32_add(payload_check_start(h1, h2), payload, n);
}

SealedBlock seal_block(const uint8_t* h1, Header2 h, const std::vector<uint8_t>& payload) {
  // The payload check never covers its own four bytes: computed with them blank.
  h.check32 = 0;
  const LineBytes bare = encode_header2(h);
  h.check32 = payload_check(h1, bare.data(), payload.data(), payload.size());
  SealedBlock b{encode_header2(h), payload};
  const uint16_t check = block_check(h1, b.h2.data(), payload.data(), payload.size());
  b.stream.push_back(static_cast<uint8_t>(check >> 8));
  b.stream.push_back(static_cast<uint8_t>(check));
  return b;
}

bool block_checks_hold(const uint8_t* h1, const uint8_t* h2, const std::vector<uint8_t>& stream, std::size_t count) {
  if (stream.size() < count + 2) return false;
  const uint16_t stored = static_cast<uint16_t>(stream[count] << 8 | stream[count + 1]);
  if (block_check(h1, h2, stream.data(), count) != stored) return false;
  const Header2 h = parse_header2(h2);
  return h.mark == 0 || payload_check(h1, h2, stream.data(), count) == h.check32;
}

}  // namespace zorbel::format
