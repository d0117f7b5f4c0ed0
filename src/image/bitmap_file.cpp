// A scanner file opened once, and what every decoder checks before it
// decodes a page: its size, the memory decoding takes, the file's budget.
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "pix.hpp"

namespace zorbel {

// The TIFF and PDF readers go first, since they were opened on the descriptor of the file closed
// last.
ScanHandles::~ScanHandles() {
  if (tiff != nullptr) bitmap::free_tiff(tiff);
  if (pdf != nullptr) bitmap::free_pdf(pdf);
  if (file != nullptr) std::fclose(file);
}

namespace bitmap {

BitmapStatus page_allowed(long long w, long long h, long long work, long long file_left) {
  if (w < 1 || h < 1) return BitmapStatus::unreadable;
  // Both sides are bounded before w * h is formed below.
  if (std::min(w, h) > kMaxPageShortSide || std::max(w, h) > kMaxPageLongSide) return BitmapStatus::too_large;
  if (work > kMaxPageBytes) return BitmapStatus::over_budget;
  if (w * h > file_left) return BitmapStatus::file_spent;
  return BitmapStatus::ok;
}

int plausible_dpi(double res) {
  // Written as a negated range so that NaN also gives 0, the value for no usable resolution.
  if (!(res >= 50 && res <= 4800)) return 0;
  return static_cast<int>(res + 0.5);
}

PixPtr paper(int w, int h, int depth) {
  PixPtr pix(pixCreate(w, h, depth));
  // New pixels are zero, which is black at 8 bits, so rows a decoder never reaches would otherwise
  // read as ink.
  if (pix && depth == 8) pixSetAll(pix.get());
  return pix;
}

// Called once, after the last row: on a little-endian machine a second swap would undo the first.
void rows_written(Pix* pix) { pixEndianByteSwap(pix); }

}  // namespace bitmap

void ScanHandlesFree::operator()(ScanHandles* h) const { delete h; }

BitmapStatus open_scan(const char* path, ImageKind kind, ScanFile* file) {
  *file = ScanFile{};
  file->kind = kind;
  if (kind == ImageKind::pcx) return BitmapStatus::unreadable;
  FileOpen why = FileOpen::ok;
  std::FILE* f = fopen_image_file(path, &why);
  if (f == nullptr) return BitmapStatus::unreadable;
  // From here on, each return that fails closes the file and any reader already opened.
  std::unique_ptr<ScanHandles, ScanHandlesFree> lib(new ScanHandles);
  lib->file = f;
  int pages = 1;
  BitmapStatus s = BitmapStatus::ok;
  if (kind == ImageKind::tiff) s = bitmap::open_tiff(fileno(f), &lib->tiff, &pages);
  if (kind == ImageKind::pdf) s = bitmap::open_pdf(fileno(f), path, &lib->pdf, &pages);
  if (s != BitmapStatus::ok) return s;
  // Pages and handles are handed over only on success.
  file->pages = pages;
  file->lib = std::move(lib);
  return BitmapStatus::ok;
}

}  // namespace zorbel
