// PBM, PGM, PPM and PAM through libnetpbm, row by row: any maxval from 1
// to 65535 (a PGM of maxval 1 is what converters write for a black-and-white
// page saved as gray), colour to its luminance, an opacity plane laid on
// white paper. Black and white (PBM, or one plane of maxval 1) stays 1 bit.
#include <cstdio>
// pam.h needs FILE declared before it.
#include <pam.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "pix.hpp"

namespace zorbel::bitmap {

namespace {

// libnetpbm ends the program on an error unless a jump buffer is set; its
// texts go nowhere (the front end says in its own words what failed).
void pnm_quiet(const char* /*msg*/) {}

struct PnmJob {
  std::FILE* f = nullptr;
  long long file_left = 0;
  BitmapStatus status = BitmapStatus::ok;  // a refusal from the header
  struct pam pam {};
  tuple* row = nullptr;  // one row of samples (gray and colour files)
  long rows_read = 0;
  Decoded* out = nullptr;
};

uint8_t* pix_row(Pix* pix, int y) {
  return reinterpret_cast<uint8_t*>(pixGetData(pix) + static_cast<std::ptrdiff_t>(y) * pixGetWpl(pix));
}

int bits_of(sample maxval) {
  int bits = 1;
  while (bits < 16 && (sample{1} << bits) - 1 < maxval) ++bits;
  return bits;
}

// One row of tuples as 8-bit gray: the first plane, or the luminance of
// the first three; an opacity plane blends with white.
void gray_row(const struct pam& p, const tuple* row, uint8_t* out) {
  const sample maxval = p.maxval;
  const bool colour = p.depth >= 3 && (!p.visual || p.color_depth >= 3);
  const bool opacity = p.visual && p.have_opacity && p.opacity_plane < p.depth;
  for (int x = 0; x < p.width; ++x) {
    const tuple t = row[x];
    double v = colour ? 0.299 * static_cast<double>(t[0]) + 0.587 * static_cast<double>(t[1]) +
                            0.114 * static_cast<double>(t[2])
                      : static_cast<double>(t[0]);
    if (opacity) {
      const double a = static_cast<double>(t[p.opacity_plane]) / static_cast<double>(maxval);
      v = v * a + static_cast<double>(maxval) * (1.0 - a);
    }
    out[x] = static_cast<uint8_t>(v * 255.0 / static_cast<double>(maxval) + 0.5);
  }
}

// One row of one plane of maxval 1 as bits: 0 is black.
void bit_row(const struct pam& p, const tuple* row, uint8_t* out) {
  std::memset(out, 0, static_cast<std::size_t>((p.width + 7) / 8));
  for (int x = 0; x < p.width; ++x)
    if (row[x][0] == 0) out[x / 8] = static_cast<uint8_t>(out[x / 8] | (0x80 >> (x % 8)));
}

// Header, checks, rows. False when libnetpbm gave up (a cut, a bad
// header); everything that outlives the jump lives in `j`.
bool pnm_rows(PnmJob& j) {
  jmp_buf jump;
  jmp_buf* before = nullptr;
  pm_setjmpbufsave(&jump, &before);
  if (setjmp(jump)) {
    pm_setjmpbuf(before);
    return false;
  }
  pnm_readpaminit(j.f, &j.pam, sizeof j.pam);
  const struct pam& p = j.pam;
  const bool pbm = PAM_FORMAT_TYPE(p.format) == PBM_TYPE;
  const bool bilevel = pbm || (p.maxval == 1 && p.depth == 1);
  j.out->source_depth = pbm ? 1 : bits_of(p.maxval) * static_cast<int>(p.depth);
  const long long w = p.width, h = p.height;
  const long long work = w * h + w * static_cast<long long>(p.depth * sizeof(sample) + sizeof(tuple));
  j.status = page_allowed(w, h, work, j.file_left);
  if (j.status == BitmapStatus::ok) {
    j.out->pix = paper(p.width, p.height, bilevel ? 1 : 8);
    if (!j.out->pix) j.status = BitmapStatus::over_budget;
  }
  if (j.status != BitmapStatus::ok) {
    pm_setjmpbuf(before);
    return true;
  }
  Pix* pix = j.out->pix.get();
  if (!pbm) j.row = pnm_allocpamrow(&j.pam);
  for (int y = 0; y < p.height; ++y) {
    uint8_t* out = pix_row(pix, y);
    // A PBM row is already the page's bits: 1 is black, leftmost first.
    if (pbm) {
      pbm_readpbmrow_packed(j.f, out, p.width, p.format);
    } else {
      pnm_readpamrow(&j.pam, j.row);
      if (bilevel) {
        bit_row(p, j.row, out);
      } else {
        gray_row(p, j.row, out);
      }
    }
    if (p.width % 8 != 0 && bilevel) out[p.width / 8] &= static_cast<uint8_t>(0xFF00 >> (p.width % 8));
    ++j.rows_read;
  }
  pm_setjmpbuf(before);
  return true;
}

}  // namespace

BitmapStatus decode_pnm(std::FILE* f, long long file_left, Decoded* out) {
  pm_init("zorbel", 0);
  pm_setusererrormsgfn(pnm_quiet);
  pm_setusermessagefn(pnm_quiet);
  PnmJob j;
  j.f = f;
  j.file_left = file_left;
  j.out = out;
  const bool whole = pnm_rows(j);
  if (j.row != nullptr) pnm_freepamrow(j.row);
  if (j.status != BitmapStatus::ok || j.rows_read == 0) {
    out->pix.reset();
    return j.status != BitmapStatus::ok ? j.status : BitmapStatus::unreadable;
  }
  // The row the cut fell in is partly read: paper, as the rows after it.
  if (!whole) {
    Pix* pix = out->pix.get();
    const int y = static_cast<int>(j.rows_read);
    if (y < pixGetHeight(pix))
      std::memset(pix_row(pix, y), pixGetDepth(pix) == 8 ? 0xFF : 0, static_cast<std::size_t>(pixGetWpl(pix)) * 4);
  }
  out->truncated = !whole;
  rows_written(out->pix.get());
  return BitmapStatus::ok;
}

}  // namespace zorbel::bitmap
