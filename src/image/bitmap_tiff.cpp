// TIFF through libtiff: the file opened once, its directories walked one
// after the other (going back to the first for every page made a file of
// many pages cost the square of their number), each page read a row at a
// time into the gray page. Black and white stays 1 bit; gray, palette, RGB
// and CMYK in strips or tiles are made gray row by row; what only libtiff's
// RGBA reader understands (separate planes, YCbCr, Lab, ...) comes in bands
// of strips or tiles. The fields are read first: a page that cannot be served
// costs nothing.
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "pix.hpp"

namespace zorbel::bitmap {

struct TiffFile {
  int fd = -1;     // the ScanFile's descriptor, read with pread: no shared offset
  toff_t pos = 0;  // libtiff's position in it
  TIFF* tif = nullptr;
  int current = 0;  // the directory libtiff has read
  int pages = 0;
};

namespace {

// libtiff's client procedures over the descriptor: read only, never mapped
// (a file cut short while mapped would end the program with SIGBUS).
tmsize_t tiff_read(thandle_t h, void* buf, tmsize_t n) {
  auto* t = static_cast<TiffFile*>(h);
  tmsize_t done = 0;
  while (done < n) {
    const ssize_t r = pread(t->fd, static_cast<char*>(buf) + done, static_cast<std::size_t>(n - done),
                            static_cast<off_t>(t->pos + static_cast<toff_t>(done)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += r;
  }
  t->pos += static_cast<toff_t>(done);
  return done;
}
tmsize_t tiff_write(thandle_t /*h*/, void* /*buf*/, tmsize_t /*n*/) { return -1; }
toff_t tiff_size(thandle_t h) {
  struct stat st {};
  return fstat(static_cast<TiffFile*>(h)->fd, &st) == 0 ? static_cast<toff_t>(st.st_size) : 0;
}
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
  auto* t = static_cast<TiffFile*>(h);
  if (whence == SEEK_SET) t->pos = off;
  if (whence == SEEK_CUR) t->pos += off;
  if (whence == SEEK_END) t->pos = tiff_size(h) + off;
  return t->pos;
}
int tiff_close(thandle_t /*h*/) { return 0; }
int tiff_map(thandle_t /*h*/, void** /*base*/, toff_t* /*size*/) { return 0; }
void tiff_unmap(thandle_t /*h*/, void* /*base*/, toff_t /*size*/) {}
// Errors and warnings are the front end's to report, in its own words.
int tiff_quiet(TIFF* /*tif*/, void* /*user*/, const char* /*module*/, const char* /*fmt*/, va_list /*ap*/) {
  return 1;
}

// How a page's rows become gray.
enum class Rows { bits, gray, palette, rgb, cmyk, rgba_bands };

struct Layout {
  int w = 0, h = 0;
  int bps = 1, spp = 1;
  int photometric = PHOTOMETRIC_MINISWHITE;
  Rows rows = Rows::rgba_bands;
  int alpha = -1;          // sample of the opacity, -1 for none
  bool associated = false; // the colour samples are multiplied by the opacity already
  const uint16_t* cmap[3] = {nullptr, nullptr, nullptr};
  int cmap_shift = 8;      // 8 for 16-bit colour map entries, 0 for old files' 8-bit ones
};

uint8_t* pix_row(Pix* pix, int y) {
  return reinterpret_cast<uint8_t*>(pixGetData(pix) + static_cast<std::ptrdiff_t>(y) * pixGetWpl(pix));
}

// Sample s of pixel x scaled to 0-255.
unsigned sample8(const Layout& l, const uint8_t* in, int x, int s) {
  const long i = static_cast<long>(x) * l.spp + s;
  switch (l.bps) {
    case 8: return in[i];
    case 16: {
      uint16_t v;
      std::memcpy(&v, in + 2 * i, 2);
      return v >> 8;
    }
    default: {  // 2 or 4 bits, one sample a pixel
      const long bit = i * l.bps;
      const unsigned v = (in[bit / 8] >> (8 - l.bps - bit % 8)) & ((1u << l.bps) - 1);
      return v * 255 / ((1u << l.bps) - 1);
    }
  }
}

unsigned index_of(const Layout& l, const uint8_t* in, int x) {
  if (l.bps == 8) return in[x];
  const long bit = static_cast<long>(x) * l.bps;
  return (in[bit / 8] >> (8 - l.bps - bit % 8)) & ((1u << l.bps) - 1);
}

unsigned luminance(unsigned r, unsigned g, unsigned b) { return (77 * r + 150 * g + 29 * b) >> 8; }

// Gray over white paper by its opacity.
unsigned on_paper(const Layout& l, unsigned v, unsigned a) {
  if (l.associated) return std::min(255u, v + 255 - a);
  return (v * a + 255 * (255 - a) + 127) / 255;
}

void gray_row(const Layout& l, const uint8_t* in, uint8_t* out) {
  if (l.rows == Rows::bits) {
    // MINISWHITE: a set bit is black, as on the page; MINISBLACK: inverted.
    const int bytes = (l.w + 7) / 8;
    for (int b = 0; b < bytes; ++b)
      out[b] = l.photometric == PHOTOMETRIC_MINISWHITE ? in[b] : static_cast<uint8_t>(~in[b]);
    if (l.w % 8 != 0) out[bytes - 1] &= static_cast<uint8_t>(0xFF00 >> (l.w % 8));
    return;
  }
  for (int x = 0; x < l.w; ++x) {
    unsigned v = 255;
    if (l.rows == Rows::gray) {
      v = sample8(l, in, x, 0);
      if (l.photometric == PHOTOMETRIC_MINISWHITE) v = 255 - v;
    } else if (l.rows == Rows::palette) {
      const unsigned i = index_of(l, in, x);
      v = luminance(l.cmap[0][i] >> l.cmap_shift, l.cmap[1][i] >> l.cmap_shift, l.cmap[2][i] >> l.cmap_shift);
    } else if (l.rows == Rows::rgb) {
      v = luminance(sample8(l, in, x, 0), sample8(l, in, x, 1), sample8(l, in, x, 2));
    } else {  // CMYK: the light the inks leave
      const unsigned c = in[x * l.spp], m = in[x * l.spp + 1], y = in[x * l.spp + 2], k = in[x * l.spp + 3];
      v = (255 - k) * (255 - luminance(c, m, y)) / 255;
    }
    if (l.alpha >= 0) v = on_paper(l, v, sample8(l, in, x, l.alpha));
    out[x] = static_cast<uint8_t>(v);
  }
}

// Which row reader fits the page, from its fields.
Layout layout_of(TIFF* tif, uint32_t w, uint32_t h) {
  Layout l;
  l.w = static_cast<int>(w);
  l.h = static_cast<int>(h);
  uint16_t bps = 1, spp = 1, planar = PLANARCONFIG_CONTIG, photometric = 0, compression = COMPRESSION_NONE;
  uint16_t inkset = INKSET_CMYK, extra = 0;
  uint16_t* extra_types = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extra_types);
  // No photometric field: as libtiff's own reader takes it.
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
    photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  l.bps = bps;
  l.spp = spp;
  const bool contiguous = planar == PLANARCONFIG_CONTIG || spp == 1;
  // JPEG-compressed YCbCr comes out as RGB when libtiff's JPEG codec is asked to.
  if (contiguous && photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG && bps == 8 &&
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
    photometric = PHOTOMETRIC_RGB;
  l.photometric = photometric;
  const int colour = photometric == PHOTOMETRIC_RGB ? 3 : photometric == PHOTOMETRIC_SEPARATED ? 4 : 1;
  const uint16_t first_extra = extra >= 1 ? extra_types[0] : EXTRASAMPLE_UNSPECIFIED;
  if (spp > colour && (first_extra == EXTRASAMPLE_ASSOCALPHA || first_extra == EXTRASAMPLE_UNASSALPHA)) {
    l.alpha = colour;
    l.associated = first_extra == EXTRASAMPLE_ASSOCALPHA;
  }
  const bool gray = photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
  const bool bytes = bps == 8 || bps == 16;
  if (!contiguous) return l;
  if (gray && bps == 1 && spp == 1) {
    l.rows = Rows::bits;
  } else if (gray && ((spp == 1 && (bps == 2 || bps == 4)) || (spp <= 2 && bytes))) {
    l.rows = Rows::gray;
  } else if (photometric == PHOTOMETRIC_PALETTE && spp == 1 && bps <= 8 &&
             TIFFGetField(tif, TIFFTAG_COLORMAP, &l.cmap[0], &l.cmap[1], &l.cmap[2])) {
    l.rows = Rows::palette;
    // Old writers put 8-bit values in the 16-bit entries: then none is above 255.
    l.cmap_shift = 0;
    for (int c = 0; c < 3; ++c)
      for (long i = 0; i < (1L << bps); ++i)
        if (l.cmap[c][i] > 255) l.cmap_shift = 8;
  } else if (photometric == PHOTOMETRIC_RGB && spp >= 3 && bytes) {
    l.rows = Rows::rgb;
  } else if (photometric == PHOTOMETRIC_SEPARATED && inkset == INKSET_CMYK && spp >= 4 && bps == 8) {
    l.rows = Rows::cmyk;
  }
  return l;
}

// Rows one by one. Returns the rows read; fewer than h when the data broke off.
long scanline_rows(TIFF* tif, const Layout& l, Pix* pix) {
  std::vector<uint8_t> line(static_cast<std::size_t>(TIFFScanlineSize(tif)));
  for (int y = 0; y < l.h; ++y) {
    if (line.empty() || TIFFReadScanline(tif, line.data(), static_cast<uint32_t>(y), 0) < 0) return y;
    gray_row(l, line.data(), pix_row(pix, y));
  }
  return l.h;
}

struct Tiles {
  uint32_t tw = 0, th = 0;
  std::size_t tile_row = 0;  // bytes of one row of a tile: whole bytes, tw being a multiple of 16
  int across = 0;            // tiles in a row of tiles
};

Tiles tiles_of(TIFF* tif, const Layout& l) {
  Tiles t;
  TIFFGetField(tif, TIFFTAG_TILEWIDTH, &t.tw);
  TIFFGetField(tif, TIFFTAG_TILELENGTH, &t.th);
  t.tile_row = static_cast<std::size_t>(TIFFTileRowSize64(tif));
  t.across = t.tw > 0 ? static_cast<int>((static_cast<uint32_t>(l.w) + t.tw - 1) / t.tw) : 0;
  return t;
}

// A row of tiles at a time, put together into rows as a strip would give
// them. Returns the rows read.
long tile_rows(TIFF* tif, const Layout& l, const Tiles& t, Pix* pix) {
  const std::size_t row_bytes = t.tile_row * static_cast<std::size_t>(t.across);
  std::vector<uint8_t> tile(static_cast<std::size_t>(TIFFTileSize64(tif)));
  std::vector<uint8_t> band(row_bytes * t.th);
  for (uint32_t y0 = 0; y0 < static_cast<uint32_t>(l.h); y0 += t.th) {
    for (int i = 0; i < t.across; ++i) {
      if (TIFFReadTile(tif, tile.data(), static_cast<uint32_t>(i) * t.tw, y0, 0, 0) < 0) return y0;
      for (uint32_t r = 0; r < t.th; ++r)
        std::memcpy(band.data() + r * row_bytes + static_cast<std::size_t>(i) * t.tile_row,
                    tile.data() + r * t.tile_row, t.tile_row);
    }
    for (uint32_t r = 0; r < t.th && y0 + r < static_cast<uint32_t>(l.h); ++r)
      gray_row(l, band.data() + r * row_bytes, pix_row(pix, static_cast<int>(y0 + r)));
  }
  return l.h;
}

// Rows of a band of whole strips or tiles at a time (about 4 MB of RGBA),
// so that no strip is decoded twice.
int band_rows(TIFF* tif, const Layout& l) {
  uint32_t unit = 0;
  if (TIFFIsTiled(tif)) {
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
  }
  const long long u = std::clamp<long long>(unit, 1, l.h);
  const long long per = std::max<long long>(1, (4LL << 20) / (4LL * l.w * u));
  return static_cast<int>(std::min<long long>(u * per, l.h));
}

long rgba_rows(TIFF* tif, const Layout& l, int band, Pix* pix) {
  char emsg[1024] = "";
  TIFFRGBAImage img;
  if (!TIFFRGBAImageOK(tif, emsg) || !TIFFRGBAImageBegin(&img, tif, 0, emsg)) return -1;
  img.req_orientation = ORIENTATION_TOPLEFT;
  std::vector<uint32_t> buf(static_cast<std::size_t>(band) * static_cast<std::size_t>(l.w));
  long done = 0;
  for (int y0 = 0; y0 < l.h; y0 += band) {
    const int rows = std::min(band, l.h - y0);
    img.row_offset = y0;
    img.col_offset = 0;
    if (!TIFFRGBAImageGet(&img, buf.data(), static_cast<uint32_t>(l.w), static_cast<uint32_t>(rows))) break;
    for (int r = 0; r < rows; ++r) {
      uint8_t* out = pix_row(pix, y0 + r);
      const uint32_t* in = buf.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(l.w);
      // libtiff's RGBA has the colour multiplied by the opacity: white shows through.
      for (int x = 0; x < l.w; ++x)
        out[x] = static_cast<uint8_t>(std::min<unsigned>(
            255, luminance(TIFFGetR(in[x]), TIFFGetG(in[x]), TIFFGetB(in[x])) + 255 - TIFFGetA(in[x])));
    }
    done = y0 + rows;
  }
  TIFFRGBAImageEnd(&img);
  return done;
}

// The directory of page `index`: the next one read on from the current,
// any other looked up.
bool go_to(TiffFile& t, int index) {
  if (index == t.current) return true;
  const bool ok = index == t.current + 1 ? TIFFReadDirectory(t.tif) != 0
                                         : TIFFSetDirectory(t.tif, static_cast<tdir_t>(index)) != 0;
  t.current = ok ? index : -2;  // after a failure: looked up again next time
  return ok;
}

}  // namespace

BitmapStatus open_tiff(int fd, TiffFile** out, int* pages) {
  auto* t = new TiffFile;
  t->fd = fd;
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (opts != nullptr) {
    // What a page's decoding may take: one allocation can never be more.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(kMaxPageBytes));
    TIFFOpenOptionsSetErrorHandlerExtR(opts, tiff_quiet, t);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, tiff_quiet, t);
  }
  t->tif = TIFFClientOpenExt("scan", "rm", t, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size, tiff_map,
                             tiff_unmap, opts);
  if (opts != nullptr) TIFFOpenOptionsFree(opts);
  const int n = t->tif != nullptr ? static_cast<int>(TIFFNumberOfDirectories(t->tif)) : 0;
  if (n < 1) {
    free_tiff(t);
    return BitmapStatus::unreadable;
  }
  t->pages = n;
  *pages = n;
  *out = t;
  return BitmapStatus::ok;
}

void free_tiff(TiffFile* t) {
  if (t->tif != nullptr) TIFFClose(t->tif);
  delete t;
}

BitmapStatus decode_tiff(TiffFile& t, int index, long long file_left, Decoded* out, bool* cut) {
  *cut = false;
  if (!go_to(t, index)) return BitmapStatus::unreadable;
  TIFF* tif = t.tif;
  // The last page read, but the chain of pages goes on into nothing.
  *cut = index == t.pages - 1 && TIFFLastDirectory(tif) == 0;
  uint32_t w = 0, h = 0;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h))
    return BitmapStatus::unreadable;
  const Layout l = layout_of(tif, w, h);
  const bool bands = l.rows == Rows::rgba_bands;
  const bool tiled = TIFFIsTiled(tif) != 0;
  const int band = bands && l.w > 0 && l.h > 0 ? band_rows(tif, l) : 0;
  const Tiles tl = tiled ? tiles_of(tif, l) : Tiles{};
  if (tiled && !bands && (tl.tw == 0 || tl.th == 0 || tl.tile_row == 0)) return BitmapStatus::unreadable;
  // The gray page, and a row, a row of tiles or a band as libtiff gives it
  // with libtiff's own buffer of a strip or tile (of each plane, when apart).
  const long long chunk = tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
  const long long rows_bytes = bands   ? 4LL * band * w + chunk * l.spp
                               : tiled ? static_cast<long long>(tl.tile_row) * tl.across * tl.th + chunk
                                       : static_cast<long long>(TIFFScanlineSize64(tif));
  const long long work = static_cast<long long>(w) * h + rows_bytes;
  if (const BitmapStatus s = page_allowed(w, h, work, file_left); s != BitmapStatus::ok) return s;

  float xres = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres))
    out->dpi = unit == RESUNIT_CENTIMETER ? plausible_dpi(xres * 2.54) : unit == RESUNIT_INCH ? plausible_dpi(xres) : 0;
  out->source_depth = l.bps * l.spp;
  out->pix = paper(l.w, l.h, l.rows == Rows::bits ? 1 : 8);
  if (!out->pix) return BitmapStatus::over_budget;
  const long rows = bands   ? rgba_rows(tif, l, band, out->pix.get())
                    : tiled ? tile_rows(tif, l, tl, out->pix.get())
                            : scanline_rows(tif, l, out->pix.get());
  if (rows <= 0) {
    out->pix.reset();
    return BitmapStatus::unreadable;
  }
  out->truncated = rows < l.h;
  rows_written(out->pix.get());
  return BitmapStatus::ok;
}

}  // namespace zorbel::bitmap
