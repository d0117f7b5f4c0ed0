// Line decoding: cell sampling, the line check and line error correction.
// The check itself (update_crc) is part of the block format (zorbel/format.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "zorbel/state.hpp"

namespace zorbel {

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

// Trial bit-flip corrections of a sampled line: the ECC stage (one pattern of
// ecctab) and the super-ECC stage (two patterns). Each stage exists twice: the
// plain loops, which are the reference, and a fast search with the same answers.

// Number of single trials: byte positions 0..19 times pattern rows 0..36.
inline constexpr int kEccPositions = 20;
inline constexpr int kEccTrials = kEccPositions * kEccRows;

// The ECC stage on smp.byteline: counts one retry, shows pr_LineECC, then
// tries pattern row ecc1 at byte position ecc2 (ecc2 outer, ecc1 inner) until
// the computed and the stored check agree. On agreement bytes 0..17 of the
// trial replace those of byteline. Leaves smp.bytenew and smp.crc_line
// and *crctmp as the last trial left them. True on agreement.
bool ecc_stage(Reader& rd, uint16_t* crctmp);
bool ecc_stage_plain(Reader& rd, uint16_t* crctmp);

// The super-ECC stage: for every position pair (ecc3 outer, ecc2 inner) one
// retry and pr_LineSECC, then row ecc1 at ecc2 and row ecc1b at ecc3 (ecc1
// outer, ecc1b inner), first agreement wins. Same outputs as ecc_stage.
bool secc_stage(Reader& rd, uint16_t* crctmp);
bool secc_stage_plain(Reader& rd, uint16_t* crctmp);

// Samples and checks one printed line of the block whose XSYNC row is `xsync`
// (84 entries): kLineGood, kLineUnreadable or kLineEsc.
int getbits(Reader& rd, const int* xsync, int xl, int yl, int xr, int yr, int xlsync, int xrsync, int vglsync);

}  // namespace zorbel
