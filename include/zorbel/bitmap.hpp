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
#include <memory>
#include <string>
#include <vector>

#include "zorbel/image.hpp"
#include "zorbel/look.hpp"
#include "zorbel/page.hpp"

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
  background,   // Leptonica's background normalisation (the paper brought to one level), then one Otsu threshold
  measured,     // per page: background when the paper's light varies across it, else otsu_global
};
// The method chosen by measurement on degraded scans (docs/robustness.md):
// one Otsu threshold restored every page under blur, noise, JPEG, low
// contrast and turns, and is the cheapest; it loses blocks only where the
// light falls far across the page. Tiled Otsu lost blocks under uneven light
// as well (tiles of bare paper split their own noise); Sauvola held under
// any light but lost every block under strong blur and under low contrast.
// Leptonica's background normalisation (with the page's Otsu threshold as
// the line between ink and paper) held under uneven light and a vignette as
// Sauvola did, and under faint ink, at twice Otsu's cost: each page is
// measured, and only a page whose light varies takes it.
inline constexpr Binarizer kDefaultBinarizer = Binarizer::measured;

// How long poppler may draw one PDF page, in seconds of processor time: a
// page of one scanned image takes well under one even at 1200 dpi, while a
// page of millions of path operations could run for hours.
inline constexpr int kPdfRenderSeconds = 20;

struct FrontEndOptions {
  Binarizer method = kDefaultBinarizer;
  bool straighten = true;  // measure the skew and turn the page upright
  int pdf_dpi = 0;         // PDF render resolution; 0: the scan's own, else 400
  int pdf_seconds = kPdfRenderSeconds;  // processor time for drawing one PDF page
  bool look = false;       // measure the gray page's look (BitmapPage::look) before binarizing
};

// What can go wrong with a bitmap file. `unreadable`: the library cannot
// decode it (damaged, locked PDF, nothing before the cut); `too_large`: a
// page beyond A3 at 1200 dpi; `over_budget`: decoding the page would take
// more than kMaxPageBytes; `file_spent`: the file's pages before it took
// its decoded bytes (ScanFile::budget); `too_slow`: the PDF page was not
// drawn within its time; `no_page`: the index is past the file's last page.
enum class BitmapStatus { ok, unreadable, too_large, over_budget, file_spent, too_slow, no_page };

// The largest page read: an A3 sheet (297 x 420 mm) at 1200 dpi is 14,031 x
// 19,843 pixels; a little more for a scanner's margin, in either orientation.
// A header that claims more is refused before anything is decoded.
inline constexpr int kMaxPageShortSide = 14100;
inline constexpr int kMaxPageLongSide = 19900;
// Bytes one page may take while it is decoded, its gray page included: two
// gray pages of the largest size. A page is decoded to gray row by row where
// the format allows, so this is room for what a library keeps beside it
// (the coefficients of a progressive JPEG, the colour image of a BMP).
inline constexpr long long kMaxPageBytes = 2LL * kMaxPageShortSide * kMaxPageLongSide;
// Gray bytes of all pages of one file together: 32 GiB, some 2000 A4 pages
// at 400 dpi or 900 at 600. A small file can claim many large pages (a blank
// page of G4 TIFF takes a few hundred bytes); past this the rest is not read.
inline constexpr long long kMaxFileBytes = 32LL << 30;

// One page after the front end: the page (zorbel/page.hpp's one page type,
// 1 = dark) and what the front end did to make it.
struct BitmapPage {
  Bitmap image;               // empty when the page was not read
  int dpi = 0;                // resolution the page was read at; 0 when unknown
  int source_depth = 0;       // bits per pixel of the decoded source (1, 8, 32, ...)
  bool binarized = false;     // false: the source was black and white already
  bool skew_measured = false; // the skew search found a confident angle
  double skew = 0.0;          // degrees measured, clockwise positive
  bool straightened = false;  // the page was turned by -skew
  int quarter = 0;            // quarter turns clockwise the page was found turned by (before skew),
                              // from its blocks' frames; turned back by as many
  int rectified = 0;          // blocks straightened each through its own map, laid out on a page
                              // of their own (0: the page was read as a whole)
  int threshold = -1;         // global Otsu threshold (0-255), -1 for other methods
  bool truncated = false;     // the file's data broke off inside the page: the rows
                              // that decoded are there, the rest is paper
  GrayLook look;              // the gray page before binarizing, when asked for (FrontEndOptions::look;
                              // never for a black-and-white source)
};

// The libraries' state of an open scanner file (bitmap_file.cpp).
struct ScanHandles;
struct ScanHandlesFree {
  void operator()(ScanHandles* h) const;
};

// A scanner file open for reading: opened once (never a FIFO, a device or a
// directory: open_image_file), its pages read in order without going back to
// the start for each (a TIFF's directories walked one by one, a PDF's
// document and the sizes of its images kept).
struct ScanFile {
  ImageKind kind = ImageKind::pcx;
  int pages = 0;                     // pages in the file
  long long budget = kMaxFileBytes;  // gray bytes the file's pages may take together
  long long spent = 0;               // gray bytes of the pages read so far
  bool cut = false;                  // known on reading the last page: the file breaks
                                     // off after it (a TIFF whose next page is cut away)
  std::unique_ptr<ScanHandles, ScanHandlesFree> lib;
};

// Opens the file and counts its pages: 1 for single-image formats, the
// directory count of a TIFF, the page count of a PDF.
BitmapStatus open_scan(const char* path, ImageKind kind, ScanFile* file);
// Reads page `index` (0-based) through the whole front end. In increasing
// order each page costs only its own decoding.
BitmapStatus read_scan_page(ScanFile& file, int index, const FrontEndOptions& opt, BitmapPage* page);

// The same for one look at a file: its pages, and one page alone.
BitmapStatus bitmap_page_count(const char* path, ImageKind kind, int* pages);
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

// A page the column search found no block on may stand otherwise: whether
// it holds blocks' frames at all, with the quarter turns clockwise they
// show it was found turned by; and the page turned back by them, then
// flipped left to right when `mirror` (the page of a scan through the back
// of the sheet: the frames are the same either way round, only the cells tell).
bool frames_turn(const Bitmap& page, int* quarter);
Bitmap turned_back(const Bitmap& page, int quarter, bool mirror);

// The line store serves the page, which it takes over (its rows are not
// copied); false, with the store unchanged, for an empty page.
bool store_from_page(LineStore& store, BitmapPage page);

}  // namespace zorbel
