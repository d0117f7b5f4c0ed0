#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

#include "zorbel/pixel_window.hpp"
#include "zorbel/format.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/decode.hpp"

namespace zorbel {

namespace {

// The parameters of one sampling pass.
struct PassParams {
  int level, xoff, yoff, yitter;
  const int* xsync;  // the block's XSYNC row
};

inline constexpr int64_t kFar = int64_t{1} << 30;

int floor_half(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// p * dy / 166 rounded to the nearest integer, halves away from zero.
int vertical_step(int p, int dy) {
  if (dy > 0) return (p * dy + 82) / 166;
  if (dy < 0) return (p * dy - 82) / 166;
  return 0;
}

// num / span truncated toward zero (span is never 0), with inv = 1.0 / span.
// In the usual case, both positive and below 2^31, the quotient comes from a
// multiplication by the reciprocal, within a millionth of the true one, and
// the remainder puts right the case where that truncates to a neighbour: the
// division's result at a fraction of its cost.
inline int64_t scaled(int64_t num, int64_t span, double inv) {
  if (num >= 0 && num <= INT32_MAX && span > 0 && span <= INT32_MAX) {
    int64_t q = static_cast<int64_t>(static_cast<double>(num) * inv);
    if (q * span > num)
      --q;
    else if ((q + 1) * span <= num)
      ++q;
    return q;
  }
  return num / span;
}

// Where cell position p of the line from (xl, yl) to (xr, yr) is sampled. The
// row position is measured on the XSYNC row and scaled onto the line's own
// span; odd cells sit half-way between two XSYNC marks and alone get the
// shift yitter.
inline void cell_position(const PassParams& pp, int p, int xl, int yl, int xr, int dy, int xlsync,
                          int64_t span, double inv, int* x, int* y) {
  const int k = p / 2;
  const int rowpos = (p % 2 == 0) ? pp.xsync[k] - xlsync + pp.xoff
                                  : floor_half(pp.xsync[k] + pp.xsync[k + 1]) - xlsync + pp.xoff + pp.yitter;
  // 64-bit product: row position times line width can leave 32 bits on a
  // hostile XSYNC row; the quotient is what 32-bit arithmetic gives otherwise.
  // Far outside the image every position reads alike, so the clamp changes no sample.
  int64_t x64 = xl + scaled(static_cast<int64_t>(rowpos) * (xr - xl), span, inv);
  if (x64 < -kFar) x64 = -kFar;
  if (x64 > kFar) x64 = kFar;
  *x = static_cast<int>(x64);
  *y = yl + pp.yoff + vertical_step(p, dy);
}

// The rows of the last window voted on straight from the packed lines
// (pixel_window.hpp). A cell on a line close to the last one's reuses them; a
// plain getpoint may reload lines and move their buffers, so it forgets them.
struct RowCache {
  int y = INT_MIN;
  const uint8_t* rows[3] = {};
};

// getpoint's answer for the cell at (x, y).
inline int sample(LineStore& st, RowCache& c, int x, int y, int level) {
  if (level > 1 && x >= 1 && x < st.picturex - 2 && y >= 1) {
    if (y == c.y || window::resident(st, x - 1, x + 1, y - 1, 3, c.rows)) {
      c.y = y;
      return window::vote(window::bits(c.rows[0], x - 1, 3), window::bits(c.rows[1], x - 1, 3),
                          window::bits(c.rows[2], x - 1, 3), st.xorflag, level);
    }
  }
  c.y = INT_MIN;
  return getpoint(st, x, y, level);
}

// Samples cells 3..164 of the line from (xl, yl) to (xr, yr) into byteline and
// returns the line-sync cell.
int sample_pass(Reader& rd, const PassParams& pp, int xl, int yl, int xr, int yr, int xlsync, int xrsync) {
  Sampler& s = rd.smp;
  std::memset(s.byteline, 0, format::kLineAllBytes);
  const int dy = yr - yl;
  const int64_t span = xrsync - xlsync;
  const double inv = 1.0 / static_cast<double>(span);
  int linesync = 0;
  RowCache rows;
  for (int p = format::kFirstDataCell; p <= format::kLineSyncCell; ++p) {
    int x = 0, y = 0;
    cell_position(pp, p, xl, yl, xr, dy, xlsync, span, inv, &x, &y);
    const int v = sample(rd.store, rows, x, y, pp.level);
    if (p <= format::kLastDataCell) {
      // A cell without a mark is a 1 bit. Set without a branch on the vote:
      // on a line of random data such a branch is mispredicted every other cell.
      const int bit = p - format::kFirstDataCell;
      s.byteline[bit / 8] = static_cast<uint8_t>(s.byteline[bit / 8] | ((v ^ 1) << (7 - bit % 8)));
    } else {
      linesync = v;  // 163, then 164: the sample at 164 counts
    }
  }
  return linesync;
}

// Moves the remembered parameters to the next entry of the retry schedule:
// the 17 offsets, for each the odd-cell shifts 0, 1, -1, for each the levels
// of the cycle 7 8 9 10 0 1.
void retry_step(Reader& rd, int* tryrow) {
  Sampler& s = rd.smp;
  if (*tryrow == -1) s.lastyitter = 0;
  ++*tryrow;
  if (*tryrow == 17) {
    *tryrow = 0;
    ++s.lastyitter;
    if (s.lastyitter == 2) s.lastyitter = -1;
    if (s.lastyitter == 0) {
      ++s.lastlevel;
      if (s.lastlevel == 2) s.lastlevel = 7;
      if (s.lastlevel >= 11) s.lastlevel = 0;
    }
  }
  s.lastxoff = trytable[*tryrow].xoff;
  s.lastyoff = trytable[*tryrow].yoff;
  ++s.retry_Line;
  pr_Line(rd.obs, s.ok_Line, s.retry_Line);
}

// The trace of one getbits call: the sample points of the pass that decided
// the line (its last), from the same position arithmetic as the pass.
void trace_line(TraceBlock& tb, const PassParams& pp, int xl, int yl, int xr, int yr, int xlsync,
                int xrsync, int result, int passes, bool ecc, bool secc) {
  TraceLine line;
  const int64_t span = xrsync - xlsync;
  line.samples.reserve(format::kLineSyncCell - format::kFirstDataCell + 1);
  for (int p = format::kFirstDataCell; p <= format::kLineSyncCell; ++p) {
    TraceMark m;
    cell_position(pp, p, xl, yl, xr, yr - yl, xlsync, span, 1.0 / static_cast<double>(span), &m.x, &m.y);
    line.samples.push_back(m);
  }
  line.result = result;
  line.passes = passes;
  line.ecc = ecc;
  line.secc = secc;
  tb.lines.push_back(std::move(line));
}

// Reads every waiting key; the last one stays in lastch.
void poll_keys(Reader& rd) {
  for (int key; (key = poll_key(rd.obs)) >= 0;) rd.smp.lastch = key;
}

}  // namespace

int getbits(Reader& rd, const int* xsync, int xl, int yl, int xr, int yr, int xlsync, int xrsync, int vglsync) {
  Sampler& s = rd.smp;
  if (xrsync == xlsync) ++xrsync;  // equal ends would divide by 0
  int errcnt = kPasses;
  int tryrow = -1;
  // Levels 0 and 1 are last resorts; a new line starts with the neighbourhood vote.
  if (s.lastlevel < 6) s.lastlevel = 8;
  uint16_t crctmp = 0;
  bool good = false;
  PassParams pp{};  // the last pass's, kept for the trace
  bool by_ecc = false;
  do {
    pp = PassParams{s.lastlevel, s.lastxoff, s.lastyoff, s.lastyitter, xsync};
    const int linesync = sample_pass(rd, pp, xl, yl, xr, yr, xlsync, xrsync);
    s.crc_line = format::crc_of(s.byteline, format::kLineBytes);
    crctmp = format::stored_line_check(s.byteline);
    good = crctmp == s.crc_line && linesync == vglsync;
    // A line read at the wrong place (wrong line-sync cell) is never bit-corrected.
    by_ecc = linesync == vglsync && crctmp != s.crc_line;
    if (by_ecc) by_ecc = good = ecc_stage(rd, &crctmp);
    if (!good) retry_step(rd, &tryrow);
    poll_keys(rd);
    --errcnt;
  } while (errcnt > 0 && !good && s.lastch != kEsc);

  if (errcnt == 0) secc_stage(rd, &crctmp);

  int result = kLineEsc;
  if (s.lastch == kEsc) {
    s.lastch = 'a';
  } else {
    poll_keys(rd);
    result = crctmp == s.crc_line ? kLineGood : kLineUnreadable;
  }
  s.by_pairs = errcnt == 0 && result == kLineGood;
  s.by_ecc = by_ecc && !s.by_pairs && result == kLineGood;
  if (TraceBlock* tb = trace_block(rd.trace))
    trace_line(*tb, pp, xl, yl, xr, yr, xlsync, xrsync, result, kPasses - errcnt, by_ecc, errcnt == 0);
  return result;
}

}  // namespace zorbel
