// The second try for a block the plain location rejected: a frame cut by a
// scratch (the frame walk leaves it through the cut), a speck met before the
// frame, an XSYNC row whose repairs ran away, a blot over the frame where the
// probe enters it or over a corner. locate's second try passes over specks,
// bridges narrow gaps, places an upper mark lost under a blot from the other
// side's and looks for each XSYNC mark where the main marks put it; where it
// finds nothing from the probe's column, the block is entered from other
// columns across it. The block it finds is read without a trace first, and
// only a block of a file printed with recovery blocks is then read for real.
// Pages of any other blocks read exactly as without the second try: texts,
// questions, files and the search alike.
#include <cstdlib>
#include <string>
#include <vector>

#include "second_try.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/report.hpp"
#include "zorbel/text.hpp"

namespace zorbel {

namespace {

// The second try for real, the peek having found such a block.
int read_again(Reader& rd, int xin, int yin, int first, int* xoff, int* yoff, int* dxerg, int* dyerg) {
  pr_Info(rd.obs, cp437("Block mit Ersatzblöcken, zweiter Versuch"));
  int x = xin, y = yin;
  Located again;
  if (locate(rd, &x, &y, &again, true) != kLocated) return first;
  return readblock(rd, again, xoff, yoff, dxerg, dyerg);
}

// Where else to enter the block the probe met at xin: a quarter, a half and
// three quarters across the last block located on the page when the probe
// ran through its box (the blocks of a column stand one below the other,
// of one width), else a quarter of a block either side of the probe.
std::vector<int> other_columns(const Reader& rd, int xin) {
  const int w = rd.last_xmax - rd.last_xmin;
  std::vector<int> xs;
  if (w > 0 && xin >= rd.last_xmin && xin <= rd.last_xmax) {
    for (int k = 1; k <= 3; ++k) xs.push_back(rd.last_xmin + k * w / 4);
  } else {
    // A block is at least 200 pixels across (kMinBlockWidth); the default's is about 1100 at 400 dpi.
    const int d = w > 0 ? w / 4 : 250;
    xs = {xin + d, xin - d, xin + 2 * d};
  }
  std::vector<int> out;
  for (int x : xs)
    if (x > 0 && x < rd.store.picturex && std::abs(x - xin) > 20) out.push_back(x);
  return out;
}

}  // namespace

bool recovery_block_behind(Reader& rd, int xoff, int yoff, Located* found) {
  // A quiet look from where the plain reading stands: the same line store
  // and sampling parameters, no events, no questions, no trace, no lines
  // kept; the page's own reading is left as it was.
  Reader look(rd.store);
  look.keep = false;
  look.geo = rd.geo;
  static_cast<Carry&>(look.smp) = rd.smp;
  int dx = 0, dy = 0;
  if (locate(look, &xoff, &yoff, found, true) == kLocated) readblock(look, *found, &xoff, &yoff, &dx, &dy);
  // Both header lines passed their checks and name a block of a file
  // printed with recovery blocks.
  return look.blk.sound_r;
}

int second_try(Reader& rd, int xin, int yin, int first, const Located& loc, int* xoff, int* yoff, int* dxerg,
               int* dyerg) {
  const bool met = (first == kNothingHere && loc.framed) || first == kScanUnusable;
  if (!met) return first;
  Located found;
  if (recovery_block_behind(rd, xin, yin, &found)) return read_again(rd, xin, yin, first, xoff, yoff, dxerg, dyerg);
  for (const int x : other_columns(rd, xin))
    if (recovery_block_behind(rd, x, yin, &found)) return read_again(rd, x, yin, first, xoff, yoff, dxerg, dyerg);
  return first;
}

int second_try_taller(Reader& rd, int xin, int yin, int first, const Located& loc, int* xoff, int* yoff, int* dxerg,
                      int* dyerg) {
  Located found;
  if (!recovery_block_behind(rd, xin, yin, &found) || found.ymax <= loc.ymax) return first;
  // The first reading's payload is of no use; the lines it kept stay until
  // the second reading keeps its own.
  close_payload(rd.blk);
  return read_again(rd, xin, yin, first, xoff, yoff, dxerg, dyerg);
}

}  // namespace zorbel
