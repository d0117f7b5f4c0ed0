// Line decoding: the check value, cell sampling and line error correction.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zorbel/state.hpp"

namespace zorbel {

// CRC-16/KERMIT step: adds byte ch to *crc (start 0, no final inversion).
void update_crc(uint8_t ch, uint16_t* crc);
// The check value of n bytes, started at 0.
uint16_t crc_of(const uint8_t* bytes, int n);
// CRC-32 (IEEE 802.3, as zlib): crc32_add(0, ...) starts it, and chained calls
// continue it. The payload check beside the block check (see layout.hpp).
uint32_t crc32_add(uint32_t crc, const uint8_t* bytes, size_t n);

struct trytable_str {
  int xoff;
  int yoff;
};
struct ecc_str {
  uint8_t ecc1;
  uint8_t ecc2;
};
extern const trytable_str trytable[17];
extern const ecc_str ecctab[38];
inline constexpr int kEccRows = 37;  // rows 0..36 are tried; row 37 ends the table
inline constexpr int kPasses = 308;

// Samples and checks one printed line: kLineGood, kLineUnreadable or kLineEsc.
int getbits(Run& run, int xl, int yl, int xr, int yr, int xlsync, int xrsync, int vglsync);

}  // namespace zorbel
