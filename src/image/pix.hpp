// Leptonica images owned by the front end: a Pix freed when its owner goes,
// and the steps of the front end that its files share.
#pragma once

#include <leptonica/allheaders.h>

#include <cstdio>
#include <memory>

#include "zorbel/bitmap.hpp"

namespace zorbel::bitmap {

struct PixFree {
  void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixFree>;

// A page as decoded, before the front end turns it black and white: 1 bpp
// (1 = dark) for a black-and-white source, 8-bit gray where the format could
// be decoded to gray, else whatever Leptonica gave (a BMP).
struct Decoded {
  PixPtr pix;
  int dpi = 0;             // from the file; 0 when it says nothing
  int source_depth = 0;    // bits per pixel in the file
  bool truncated = false;  // the data broke off: rows from there on are paper
};

// The checks every decoder makes from the header, before it decodes: a page
// of w x h within A3 at 1200 dpi (either way up), `work` bytes while decoding
// within kMaxPageBytes, and its gray bytes within what the file has left.
BitmapStatus page_allowed(long long w, long long h, long long work, long long file_left);
// A resolution a scanner could have used; anything else (0, the 1 of an
// aspect-only JPEG, a damaged field) counts as unknown.
int plausible_dpi(double res);
// A page of w x h, every pixel paper: 1 bpp (all 0) or 8-bit (all 255).
PixPtr paper(int w, int h, int depth);
// Rows written as bytes (gray, or 1-bit packed most significant bit first)
// into a Pix's words are in the wrong order within each word on a
// little-endian machine; this puts them right, once for the whole page.
void rows_written(Pix* pix);

// The single-image formats, decoded from the start of the stream. The rows
// that decode before a cut are kept (truncated set); nothing before it is
// `unreadable`.
BitmapStatus decode_png(std::FILE* f, long long file_left, Decoded* out);
BitmapStatus decode_jpeg(std::FILE* f, long long file_left, Decoded* out);
BitmapStatus decode_pnm(std::FILE* f, long long file_left, Decoded* out);
BitmapStatus decode_bmp(std::FILE* f, long long file_left, Decoded* out);

// A TIFF opened once: its directories are walked in order (bitmap_tiff.cpp).
struct TiffFile;
BitmapStatus open_tiff(int fd, TiffFile** out, int* pages);
void free_tiff(TiffFile* t);
// Page `index`; *cut when it is the last one the file holds but the file
// promises another (the chain of directories breaks off).
BitmapStatus decode_tiff(TiffFile& t, int index, long long file_left, Decoded* out, bool* cut);

// A PDF opened once, with the sizes of its images (bitmap_pdf.cpp).
struct PdfFile;
BitmapStatus open_pdf(int fd, const char* path, PdfFile** out, int* pages);
void free_pdf(PdfFile* p);
// Page `index` drawn in gray at `dpi` (0: the scan's own, a scan's image taken out) by a child process
// that may take `seconds` of processor time (bitmap_render.cpp).
BitmapStatus decode_pdf(PdfFile& p, int index, int dpi, int seconds, long long file_left, Decoded* out);

// The libraries write their complaints to standard error, which would tear
// the terminal screen; the front end reports in its own texts. libpng,
// libjpeg, libtiff and libnetpbm are given handlers that say nothing;
// quiet_libraries turns off Leptonica's messages; a Hush held around a call
// into Leptonica or poppler sends the rest to /dev/null until the last Hush
// goes (pages decoded side by side share the one redirection; the program
// writes to standard error only when no page is being decoded).
void quiet_libraries();
struct Hush {
  Hush();
  ~Hush();
  Hush(const Hush&) = delete;
  Hush& operator=(const Hush&) = delete;
};

// A decoded page through the rest of the front end: gray, binarized,
// straightened, packed into *page (whose dpi it sets).
BitmapStatus finish_page(Decoded d, const FrontEndOptions& opt, BitmapPage* page);
// 8-bit gray, white 255, from any depth; a transparent background counts as white.
PixPtr to_gray(Pix* pix);
// Otsu's split of a gray histogram, taken at the middle of its two class
// means (values below it are dark); false when the histogram has none.
bool otsu_split(Numa* hist, int* threshold);
// The paper's level in the darkest tile of about an inch over the lightest
// one's, tiles of ink alone (darker than the page's Otsu threshold `split`)
// left out: 1 under even light.
double light_spread(Pix* gray, int dpi, int split);
// Light across a page counts as even where its darkest paper keeps this
// share of its lightest (Binarizer::measured).
inline constexpr double kEvenLight = 0.8;
// 1 bpp, 1 = dark. `threshold` gets the global Otsu threshold, -1 otherwise.
// With the background normalised, *flat (when given) gets the levelled gray
// page, for the steps after.
PixPtr binarize(Pix* gray, Binarizer method, int dpi, int* threshold, PixPtr* flat = nullptr);
// The skew in degrees (clockwise positive) when the search is confident.
bool find_skew(Pix* bw, double* degrees);
// The gray page turned by -degrees about its centre, same size, white brought in.
PixPtr turn(Pix* gray, double degrees);
// What the gray page looks like before it is made black and white (look_gray.cpp).
GrayLook look_at_gray(Pix* gray, int dpi);

}  // namespace zorbel::bitmap

namespace zorbel {

// The open file behind a ScanFile.
struct ScanHandles {
  std::FILE* file = nullptr;  // owns the descriptor
  bitmap::TiffFile* tiff = nullptr;
  bitmap::PdfFile* pdf = nullptr;
  ScanHandles() = default;
  ScanHandles(const ScanHandles&) = delete;
  ScanHandles& operator=(const ScanHandles&) = delete;
  ~ScanHandles();
};

}  // namespace zorbel
