// The bitmap front end: the image files that scanners save (PNG, TIFF, JPEG,
// PNM, BMP, PDF), read, turned to gray, binarized and straightened, and handed
// to the reader as a packed 1-bit page that fills the line store.
//
// Polarity: dark is ink. A page comes out with a set bit for every dark
// pixel, so the line store reads it like a PCX whose set bits are ink; -i
// (xorflag) inverts it as it inverts a PCX, for pages printed light on dark.
//
// Everything that is none of these formats (a PCX above all, but also a file
// that is nothing at all) is ImageKind::pcx and goes the PCX way unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zorbel/image.hpp"

namespace zorbel {

enum class ImageKind { pcx, png, tiff, jpeg, pnm, bmp, pdf };

// The kind of a file from its first bytes (at least 8 are looked at when there).
ImageKind image_kind(const uint8_t* head, std::size_t n);
// The kind of a file on disk; pcx when it cannot be read (the PCX check then
// says so in its own words).
ImageKind image_kind_of_file(const char* path);
// "PNG", "TIFF", ... for texts.
const char* image_kind_name(ImageKind kind);

// How a gray page becomes black and white.
enum class Binarizer {
  otsu_global,  // one Otsu threshold for the whole page
  otsu_tiled,   // Otsu per tile, smoothed across tiles
  sauvola,      // Sauvola's local mean and deviation
};
// The method chosen by measurement on degraded scans (docs/robustness.md):
// one Otsu threshold restored every page under blur, noise, JPEG, low
// contrast and turns, and is the cheapest; it loses blocks only where the
// light falls far across the page. Tiled Otsu lost blocks under uneven light
// as well (tiles of bare paper split their own noise); Sauvola held under
// any light but lost every block under strong blur and under low contrast.
inline constexpr Binarizer kDefaultBinarizer = Binarizer::otsu_global;

struct FrontEndOptions {
  Binarizer method = kDefaultBinarizer;
  bool straighten = true;  // measure the skew and turn the page upright
  int pdf_dpi = 0;         // PDF render resolution; 0: the scan's own, else 400
};

// What can go wrong with a bitmap file. `unreadable`: the library cannot
// decode it (damaged, cut short, locked PDF); `too_large`: a page beyond
// kMaxPagePixels; `no_page`: the page index is past the file's last page.
enum class BitmapStatus { ok, unreadable, too_large, no_page };

// Pixels of one page at most, before it is decoded: an A4 page at 1200 dpi
// is 139 million, so a header claiming more is refused rather than served.
inline constexpr long long kMaxPagePixels = 1LL << 28;

// One page after the front end.
struct BitmapPage {
  int width = 0;
  int height = 0;
  int bytes_per_line = 0;
  std::vector<uint8_t> rows;  // packed, most significant bit leftmost, 1 = dark
  int dpi = 0;                // resolution the page was read at; 0 when unknown
  int source_depth = 0;       // bits per pixel of the decoded source (1, 8, 32, ...)
  bool binarized = false;     // false: the source was black and white already
  bool skew_measured = false; // the skew search found a confident angle
  double skew = 0.0;          // degrees measured, clockwise positive
  bool straightened = false;  // the page was turned by -skew
  int threshold = -1;         // global Otsu threshold (0-255), -1 for other methods
};

// Pages in the file: 1 for single-image formats, the directory count of a
// TIFF, the page count of a PDF.
BitmapStatus bitmap_page_count(const char* path, ImageKind kind, int* pages);
// Reads page `index` (0-based) through the whole front end.
BitmapStatus read_bitmap_page(const char* path, ImageKind kind, int index, const FrontEndOptions& opt,
                              BitmapPage* page);
// A page of 8-bit gray in memory (0 black, 255 white; rows `stride` bytes
// apart) through the same steps as a scanner's file: binarized,
// straightened, packed. `dpi`: its resolution, 0 when unknown.
BitmapStatus page_from_gray(const uint8_t* rows, int width, int height, std::ptrdiff_t stride, int dpi,
                            const FrontEndOptions& opt, BitmapPage* page);
// The page's name in texts: the file name alone for a one-page file,
// "file.tif[3]" for the third page of several.
std::string page_label(const std::string& name, int index, int pages);

// The line store serves the page, which it takes over (its rows are not
// copied); false, with the store unchanged, for an empty page.
bool store_from_page(LineStore& store, BitmapPage page);

}  // namespace zorbel
