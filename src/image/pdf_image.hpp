// A PDF page that holds one scanned image, its image taken out as the file
// holds it instead of drawing the page (bitmap_pdf_image.cpp). qpdf reads the
// page's objects and its content; the worker that draws pages does this too,
// under the same limits (bitmap_render.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pix.hpp"

namespace zorbel::bitmap {

// The document as qpdf reads it, opened once in the worker.
struct PdfObjects;
struct PdfObjectsFree {
  void operator()(PdfObjects* p) const;
};
using PdfObjectsPtr = std::unique_ptr<PdfObjects, PdfObjectsFree>;
// nullptr when qpdf cannot read the file; `pages` is the page count poppler
// found: a file the two read differently is never taken apart.
PdfObjectsPtr open_pdf_objects(int fd, const char* path, int pages);

// What the look at a page found: its one image, where the page draws it
// over the whole page upright, in a form that can be taken out as it is.
struct PageImage {
  int width = 0, height = 0;
  int bits = 0;        // 1 or 8 a sample, one gray sample a pixel (JPEG: its own)
  bool jpeg = false;   // the data are a JPEG file (DCTDecode)
  bool g4 = false;     // the data are CCITT group 4 (CCITTFaxDecode, K < 0)
  bool ink_is_one = false;  // 1-bit: a set bit is dark (/Decode [1 0])
  int dpi = 0;         // its pixels over the page's size; 0 when implausible
  long long work = 0;  // bytes taking it out holds at most
};

// The page's image when the page is one scanned image: exactly one image,
// drawn upright over (nearly) the whole page, beside nothing but text (a
// label in the margin, the hidden text of a recognised scan); gray or black
// and white, unmasked, in a filter qpdf undoes, JPEG or CCITT group 4; within the page and
// file bounds (page_allowed) before any of its data are read. False: the page
// is drawn instead.
bool look_at_page(PdfObjects& doc, int index, long long file_left, PageImage* out);

// The image of the page looked at last, taken out: a 1-bit Pix (1 = dark) or
// 8-bit gray, its resolution and depth in the file, rows past a cut paper
// (truncated). False when its data cannot be read.
bool take_image(PdfObjects& doc, const PageImage& img, long long file_left, Decoded* out);

}  // namespace zorbel::bitmap
