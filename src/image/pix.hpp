// Leptonica images owned by the front end: a Pix freed when its owner goes,
// and the steps of the front end that its files share.
#pragma once

#include <leptonica/allheaders.h>

#include <memory>

#include "zorbel/bitmap.hpp"

namespace zorbel::bitmap {

struct PixFree {
  void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixFree>;

// A page as decoded, before the front end turns it black and white.
struct Decoded {
  PixPtr pix;
  int dpi = 0;  // from the file; 0 when it says nothing
};

// Leptonica, libpng, libtiff, libjpeg and poppler write their complaints to
// standard error, which would tear the terminal screen; the front end reports
// in its own texts. quiet_libraries turns off the messages that can be turned
// off; a Hush held around a decoding call sends the rest (libpng's and
// libtiff's default handlers print whatever Leptonica says) to /dev/null
// until the last Hush goes (pages decoded side by side share the one
// redirection; the program writes to standard error only when no page is
// being decoded).
void quiet_libraries();
struct Hush {
  Hush();
  ~Hush();
  Hush(const Hush&) = delete;
  Hush& operator=(const Hush&) = delete;
};

// Loading: Leptonica for the raster formats, poppler for PDF.
BitmapStatus load_raster(const char* path, ImageKind kind, int index, Decoded* out);
BitmapStatus raster_page_count(const char* path, ImageKind kind, int* pages);
BitmapStatus load_pdf(const char* path, int index, int dpi, Decoded* out);
BitmapStatus pdf_page_count(const char* path, int* pages);

// A decoded page through the rest of the front end: gray, binarized,
// straightened, packed into *page (whose dpi and depth it sets).
BitmapStatus finish_page(Decoded d, const FrontEndOptions& opt, BitmapPage* page);
// 8-bit gray, white 255, from any depth; a transparent background counts as white.
PixPtr to_gray(Pix* pix);
// 1 bpp, 1 = dark. `threshold` gets the global Otsu threshold, -1 otherwise.
PixPtr binarize(Pix* gray, Binarizer method, int dpi, int* threshold);
// The skew in degrees (clockwise positive) when the search is confident.
bool find_skew(Pix* bw, double* degrees);
// The gray page turned by -degrees about its centre, same size, white brought in.
PixPtr turn(Pix* gray, double degrees);

}  // namespace zorbel::bitmap
