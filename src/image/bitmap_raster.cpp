// BMP through Leptonica, after a look at its header: Leptonica reads the
// whole file into memory and decodes it at its own depth (colour as 32 bits
// a pixel), so the size and the bytes that takes are checked first.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "pix.hpp"

namespace zorbel::bitmap {

namespace {

long le32(const uint8_t* p) {
  return static_cast<long>(static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24));
}
int le16(const uint8_t* p) { return p[0] | p[1] << 8; }

// Width, height (either sign: a negative height is a top-down file) and
// bits per pixel of the file and info headers.
bool bmp_header(std::FILE* f, long* w, long* h, int* bpp) {
  uint8_t head[30];
  if (std::fread(head, 1, sizeof head, f) != sizeof head || head[0] != 'B' || head[1] != 'M') return false;
  if (le32(head + 14) == 12) {  // the old core header: 16-bit sizes
    *w = le16(head + 18), *h = le16(head + 20), *bpp = le16(head + 24);
  } else {
    *w = le32(head + 18), *h = std::labs(le32(head + 22)), *bpp = le16(head + 28);
  }
  return std::fseek(f, 0, SEEK_SET) == 0;
}

}  // namespace

BitmapStatus decode_bmp(std::FILE* f, long long file_left, Decoded* out) {
  long w = 0, h = 0;
  int bpp = 0;
  if (!bmp_header(f, &w, &h, &bpp)) return BitmapStatus::unreadable;
  struct stat st {};
  if (fstat(fileno(f), &st) != 0) return BitmapStatus::unreadable;
  // The file in memory, the image at Leptonica's depth, and its gray.
  const long long pix_bits = bpp > 8 ? 32 : bpp;
  const long long pixels = static_cast<long long>(w) * h;
  const long long work = static_cast<long long>(st.st_size) + pixels * pix_bits / 8 + pixels;
  if (const BitmapStatus s = page_allowed(w, h, work, file_left); s != BitmapStatus::ok) return s;
  quiet_libraries();
  const Hush hush;
  PixPtr pix(pixReadStreamBmp(f));
  if (!pix) return BitmapStatus::unreadable;
  // The header and the data may disagree in a damaged file: check what came out.
  if (pixGetWidth(pix.get()) != w || pixGetHeight(pix.get()) != h) return BitmapStatus::unreadable;
  out->dpi = plausible_dpi(pixGetXRes(pix.get()));
  out->source_depth = bpp;
  out->pix = std::move(pix);
  return BitmapStatus::ok;
}

}  // namespace zorbel::bitmap
