// The raster formats through Leptonica: the page count of a TIFF, the size
// check before decoding, and the decoded page with its resolution.
#include <cstdio>

#include "pix.hpp"

namespace zorbel::bitmap {

namespace {

// A resolution a scanner could have used; anything else (0, the 1 of an
// aspect-only JPEG, a damaged field) counts as unknown.
int plausible_dpi(int res) { return res >= 50 && res <= 4800 ? res : 0; }

bool fits(int w, int h) {
  return w >= 1 && h >= 1 && static_cast<long long>(w) * h <= kMaxPagePixels;
}

// Width and height from the header of page `index`, before any pixel is decoded.
BitmapStatus check_size(const char* path, ImageKind kind, int index) {
  l_int32 w = 0, h = 0, bps = 0, spp = 0, res = 0, cmap = 0, format = 0;
  const l_ok bad = kind == ImageKind::tiff ? readHeaderTiff(path, index, &w, &h, &bps, &spp, &res, &cmap, &format)
                                           : pixReadHeader(path, &format, &w, &h, &bps, &spp, &cmap);
  if (bad) return BitmapStatus::unreadable;
  return fits(w, h) ? BitmapStatus::ok : BitmapStatus::too_large;
}

// A colour JPEG is decoded to its luminance alone, the gray the front end
// wants: a third of the samples and no colour conversion. A JPEG that
// libjpeg cannot give as gray that way (CMYK) is read in full.
Pix* read_pix(const char* path, ImageKind kind, int index) {
  if (kind == ImageKind::tiff) return pixReadTiff(path, index);
  if (kind == ImageKind::jpeg)
    if (Pix* gray = pixReadJpeg(path, 0, 1, nullptr, L_JPEG_READ_LUMINANCE)) return gray;
  return pixRead(path);
}

}  // namespace

BitmapStatus raster_page_count(const char* path, ImageKind kind, int* pages) {
  *pages = 0;
  if (kind != ImageKind::tiff) {
    *pages = 1;
    return BitmapStatus::ok;
  }
  quiet_libraries();
  const Hush hush;
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return BitmapStatus::unreadable;
  l_int32 n = 0;
  const l_ok bad = tiffGetCount(f, &n);
  std::fclose(f);
  if (bad || n < 1) return BitmapStatus::unreadable;
  *pages = n;
  return BitmapStatus::ok;
}

BitmapStatus load_raster(const char* path, ImageKind kind, int index, Decoded* out) {
  quiet_libraries();
  const Hush hush;
  int pages = 0;
  if (const BitmapStatus s = raster_page_count(path, kind, &pages); s != BitmapStatus::ok) return s;
  if (index < 0 || index >= pages) return BitmapStatus::no_page;
  if (const BitmapStatus s = check_size(path, kind, index); s != BitmapStatus::ok) return s;
  PixPtr pix(read_pix(path, kind, index));
  if (!pix) return BitmapStatus::unreadable;
  // The header and the data may disagree in a damaged file: check what came out.
  if (!fits(pixGetWidth(pix.get()), pixGetHeight(pix.get()))) return BitmapStatus::too_large;
  out->dpi = plausible_dpi(pixGetXRes(pix.get()));
  out->pix = std::move(pix);
  return BitmapStatus::ok;
}

}  // namespace zorbel::bitmap
