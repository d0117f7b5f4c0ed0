// JPEG through libjpeg, row by row into the gray page: libjpeg gives a
// colour file's luminance alone (a third of the samples, no colour
// conversion); a CMYK file comes as CMYK, a row at a time, made gray here.
// The header is read first: a page that cannot be served, or a progressive
// file whose coefficients would take more than a page may, costs nothing.
#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <vector>

#include "pix.hpp"

namespace zorbel::bitmap {

namespace {

struct JpegError {
  jpeg_error_mgr pub;
  jmp_buf jump;
  bool eof = false;  // the data ended early; libjpeg fills the rest with gray
};

[[noreturn]] void jpeg_fail(j_common_ptr c) { longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }

// Warnings (level -1) are noted, never printed: the one that matters is the
// end of the data before the end of the image, the file's end or its end
// marker met inside the entropy data (a restart marker met early is damage
// that libjpeg resynchronises after).
void jpeg_note(j_common_ptr c, int level) {
  if (level != -1) return;
  const int code = c->err->msg_code;
  constexpr int kEndOfImage = 0xD9;
  bool at_end = code == JWRN_JPEG_EOF;
  if (code == JWRN_HIT_MARKER && c->is_decompressor)
    at_end = reinterpret_cast<j_decompress_ptr>(c)->unread_marker == kEndOfImage;
  if (at_end) reinterpret_cast<JpegError*>(c->err)->eof = true;
}
void jpeg_quiet(j_common_ptr /*c*/) {}

struct JpegJob {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  bool created = false;
  std::FILE* f = nullptr;
  long long file_left = 0;
  BitmapStatus status = BitmapStatus::ok;  // a refusal from the header
  long rows_read = 0;
  bool progressive = false;
  Decoded* out = nullptr;
};

// Bytes of the coefficient arrays libjpeg keeps for a progressive file: a
// block of 64 two-byte coefficients per 8 x 8 block of every component.
long long coefficient_bytes(const jpeg_decompress_struct& c) {
  long long n = 0;
  for (int i = 0; i < c.num_components; ++i)
    n += static_cast<long long>(c.comp_info[i].width_in_blocks) * c.comp_info[i].height_in_blocks *
         static_cast<long long>(sizeof(JBLOCK));
  return n;
}

// One CMYK row as gray: the light the inks leave, cyan, magenta and yellow
// weighted as their complements' luminance, black over all. Adobe's files
// store the values inverted (255 is no ink).
void cmyk_to_gray(const JSAMPLE* in, int w, bool inverted, uint8_t* out) {
  for (int x = 0; x < w; ++x) {
    unsigned c = in[4 * x], m = in[4 * x + 1], y = in[4 * x + 2], k = in[4 * x + 3];
    if (inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    const unsigned ink = (77 * c + 150 * m + 29 * y) >> 8;
    out[x] = static_cast<uint8_t>((255 - k) * (255 - ink) / 255);
  }
}

uint8_t* pix_row(Pix* pix, int y) {
  return reinterpret_cast<uint8_t*>(pixGetData(pix) + static_cast<std::ptrdiff_t>(y) * pixGetWpl(pix));
}

// Header, checks, rows. False when libjpeg gave up; everything that
// outlives the jump lives in `j`.
bool jpeg_rows(JpegJob& j) {
  if (setjmp(j.err.jump)) return false;
  jpeg_create_decompress(&j.cinfo);
  j.created = true;
  jpeg_stdio_src(&j.cinfo, j.f);
  jpeg_read_header(&j.cinfo, TRUE);
  jpeg_decompress_struct& c = j.cinfo;
  const bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
  c.out_color_space = cmyk ? JCS_CMYK : JCS_GRAYSCALE;
  j.progressive = c.progressive_mode != 0;
  j.out->source_depth = 8 * c.num_components;
  if (c.density_unit == 1) j.out->dpi = plausible_dpi(c.X_density);
  if (c.density_unit == 2) j.out->dpi = plausible_dpi(c.X_density * 2.54);
  const long long w = c.image_width, h = c.image_height;
  const long long work = w * h + 4 * w + (j.progressive ? coefficient_bytes(c) : 0);
  j.status = page_allowed(w, h, work, j.file_left);
  if (j.status != BitmapStatus::ok) return true;
  // What the count above missed still cannot grow past a page's bytes.
  c.mem->max_memory_to_use = kMaxPageBytes;
  jpeg_start_decompress(&c);
  if (c.output_width != w || c.output_height != h || c.output_components != (cmyk ? 4 : 1)) {
    j.status = BitmapStatus::unreadable;
    return true;
  }
  j.out->pix = paper(static_cast<int>(w), static_cast<int>(h), 8);
  if (!j.out->pix) {
    j.status = BitmapStatus::over_budget;
    return true;
  }
  std::vector<JSAMPLE> cmyk_row(cmyk ? static_cast<std::size_t>(4 * w) : 0);
  while (c.output_scanline < c.output_height) {
    const int y = static_cast<int>(c.output_scanline);
    uint8_t* row = pix_row(j.out->pix.get(), y);
    JSAMPROW into = cmyk ? cmyk_row.data() : row;
    if (jpeg_read_scanlines(&c, &into, 1) != 1) break;
    // A sequential file decodes as it goes: once the data has ended, this
    // row and those after it are libjpeg's gray filling, not the page.
    if (j.err.eof && !j.progressive) {
      for (long x = 0; x < w; ++x) row[x] = 255;
      break;
    }
    ++j.rows_read;
    if (cmyk) cmyk_to_gray(cmyk_row.data(), static_cast<int>(w), c.saw_Adobe_marker != 0, row);
  }
  return true;
}

}  // namespace

BitmapStatus decode_jpeg(std::FILE* f, long long file_left, Decoded* out) {
  JpegJob j;
  j.f = f;
  j.file_left = file_left;
  j.out = out;
  j.cinfo.err = jpeg_std_error(&j.err.pub);
  j.err.pub.error_exit = jpeg_fail;
  j.err.pub.emit_message = jpeg_note;
  j.err.pub.output_message = jpeg_quiet;
  const bool whole = jpeg_rows(j);
  // A progressive file was read whole before its first row: a cut there
  // leaves the later scans' detail out, not rows.
  const bool cut = !whole || j.err.eof;
  if (j.created) jpeg_destroy_decompress(&j.cinfo);
  if (j.status != BitmapStatus::ok || j.rows_read == 0) {
    out->pix.reset();
    return j.status != BitmapStatus::ok ? j.status : BitmapStatus::unreadable;
  }
  out->truncated = cut;
  rows_written(out->pix.get());
  return BitmapStatus::ok;
}

}  // namespace zorbel::bitmap
