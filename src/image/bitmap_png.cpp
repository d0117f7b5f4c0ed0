// PNG through libpng, row by row into the gray page: 16-bit samples scaled
// to 8, colour to its luminance, a palette expanded, transparency laid on
// white paper. A black-and-white PNG stays 1 bit. The header is read first,
// so that a page that cannot be served costs nothing.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "pix.hpp"

namespace zorbel::bitmap {

namespace {

// libpng reports its errors through these; a cut or damaged file ends the
// rows there, and its warnings never reach the terminal.
[[noreturn]] void png_fail(png_structp png, png_const_charp /*msg*/) { png_longjmp(png, 1); }
void png_quiet(png_structp /*png*/, png_const_charp /*msg*/) {}

struct PngJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  long long file_left = 0;
  BitmapStatus status = BitmapStatus::ok;  // a refusal from the header
  int width = 0, height = 0;
  bool bilevel = false;     // gray of 1 bit: copied as bits
  int channels = 1;         // after the transforms: gray, or gray and alpha
  std::size_t rowbytes = 0;
  bool interlaced = false;  // every pass writes into `buf`, a row per page row
  std::vector<png_byte> buf;
  long rows_read = 0;       // rows libpng handed over, in all passes
  Decoded* out = nullptr;
};

// Row y of `buf` as libpng gave it into row y of the page.
void put_row(PngJob& j, int y, const png_byte* in) {
  Pix* pix = j.out->pix.get();
  auto* row = reinterpret_cast<uint8_t*>(pixGetData(pix) + static_cast<std::ptrdiff_t>(y) * pixGetWpl(pix));
  if (j.bilevel) {
    // PNG gray: a set bit is white; the page: a set bit is dark.
    const int bytes = (j.width + 7) / 8;
    for (int b = 0; b < bytes; ++b) row[b] = static_cast<uint8_t>(~in[b]);
    if (j.width % 8 != 0) row[bytes - 1] &= static_cast<uint8_t>(0xFF00 >> (j.width % 8));
  } else if (j.channels == 1) {
    std::memcpy(row, in, static_cast<std::size_t>(j.width));
  } else {
    // Gray over white paper by its opacity.
    for (int x = 0; x < j.width; ++x) {
      const unsigned g = in[2 * x], a = in[2 * x + 1];
      row[x] = static_cast<uint8_t>((g * a + 255u * (255u - a) + 127u) / 255u);
    }
  }
}

// The header, the transforms that make gray rows, then the rows. Returns
// false when libpng gave up (the cut, or damage); j.status holds a refusal
// from the header. Everything that outlives the jump lives in `j`.
bool png_rows(PngJob& j) {
  if (setjmp(png_jmpbuf(j.png))) return false;
  png_read_info(j.png, j.info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, color = 0, interlace = 0;
  png_get_IHDR(j.png, j.info, &w, &h, &depth, &color, &interlace, nullptr, nullptr);
  const bool trns = png_get_valid(j.png, j.info, PNG_INFO_tRNS) != 0;
  j.bilevel = color == PNG_COLOR_TYPE_GRAY && depth == 1 && !trns;
  if (!j.bilevel) {
    if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(j.png);
    if (trns) png_set_tRNS_to_alpha(j.png);
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(j.png);
    if (depth == 16) png_set_scale_16(j.png);
    if ((color & PNG_COLOR_MASK_COLOR) != 0) png_set_rgb_to_gray(j.png, PNG_ERROR_ACTION_NONE, -1, -1);
  }
  const int passes = png_set_interlace_handling(j.png);
  png_read_update_info(j.png, j.info);
  j.channels = png_get_channels(j.png, j.info);
  j.rowbytes = png_get_rowbytes(j.png, j.info);
  j.interlaced = passes > 1;
  // Bits per pixel in the file: a palette index, or gray or colour with alpha.
  const int colours = (color & PNG_COLOR_MASK_COLOR) != 0 ? 3 : 1;
  const int file_channels = color == PNG_COLOR_TYPE_PALETTE ? 1 : colours + ((color & PNG_COLOR_MASK_ALPHA) != 0 ? 1 : 0);
  j.out->source_depth = depth * file_channels;

  const long long rows_kept = j.interlaced ? static_cast<long long>(h) : 1;
  const long long work = static_cast<long long>(w) * h + static_cast<long long>(j.rowbytes) * rows_kept;
  j.status = page_allowed(w, h, work, j.file_left);
  if (j.status != BitmapStatus::ok) return true;
  if (j.channels > 2 || (!j.bilevel && png_get_bit_depth(j.png, j.info) != 8)) {
    j.status = BitmapStatus::unreadable;
    return true;
  }
  j.width = static_cast<int>(w);
  j.height = static_cast<int>(h);
  png_uint_32 xres = 0, yres = 0;
  int unit = 0;
  if (png_get_pHYs(j.png, j.info, &xres, &yres, &unit) != 0 && unit == PNG_RESOLUTION_METER)
    j.out->dpi = plausible_dpi(xres * 0.0254);
  j.out->pix = paper(j.width, j.height, j.bilevel ? 1 : 8);
  if (!j.out->pix) {
    j.status = BitmapStatus::over_budget;
    return true;
  }
  // Rows not reached stay white: every byte 0xFF is white in each layout.
  j.buf.assign(j.rowbytes * static_cast<std::size_t>(rows_kept), 0xFF);
  if (!j.interlaced) {
    for (int y = 0; y < j.height; ++y) {
      png_read_row(j.png, j.buf.data(), nullptr);
      ++j.rows_read;
      put_row(j, y, j.buf.data());
    }
    return true;
  }
  // Interlaced: each pass fills its rectangles, so a cut leaves a coarse page.
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < j.height; ++y) {
      png_read_row(j.png, nullptr, j.buf.data() + j.rowbytes * static_cast<std::size_t>(y));
      ++j.rows_read;
    }
  return true;
}

}  // namespace

BitmapStatus decode_png(std::FILE* f, long long file_left, Decoded* out) {
  PngJob j;
  j.file_left = file_left;
  j.out = out;
  j.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
  if (j.png == nullptr) return BitmapStatus::unreadable;
  j.info = png_create_info_struct(j.png);
  if (j.info == nullptr) {
    png_destroy_read_struct(&j.png, nullptr, nullptr);
    return BitmapStatus::unreadable;
  }
  png_init_io(j.png, f);
  // The image data is read 256 bytes at a time: a file cut short loses at
  // most that much before the cut (libpng's 8 KB would lose a small file's rows).
  png_set_compression_buffer_size(j.png, 256);
  const bool whole = png_rows(j);
  png_destroy_read_struct(&j.png, &j.info, nullptr);
  if (j.status != BitmapStatus::ok) {
    out->pix.reset();
    return j.status;
  }
  if (!whole && j.rows_read == 0) {
    out->pix.reset();
    return BitmapStatus::unreadable;
  }
  if (j.interlaced)
    for (int y = 0; y < j.height; ++y) put_row(j, y, j.buf.data() + j.rowbytes * static_cast<std::size_t>(y));
  out->truncated = !whole;
  rows_written(out->pix.get());
  return BitmapStatus::ok;
}

}  // namespace zorbel::bitmap
