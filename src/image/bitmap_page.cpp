// One page through the front end: decoded, made black and white, measured
// for skew and turned upright, then packed into the rows the line store takes.
#include <fcntl.h>
#include <leptonica/allheaders.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "frames.hpp"
#include "pix.hpp"
#include "zorbel/bitmap.hpp"

namespace zorbel {

namespace bitmap {

void quiet_libraries() { setMsgSeverity(L_SEVERITY_NONE); }

namespace {

// Standard error belongs to the process: pages decoded side by side share
// one redirection, made by the first Hush and undone by the last.
std::mutex hush_lock;
int hushes = 0;
int saved_stderr = -1;

}  // namespace

Hush::Hush() {
  const std::lock_guard<std::mutex> lk(hush_lock);
  if (hushes++ > 0) return;
  std::fflush(stderr);
  saved_stderr = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved_stderr >= 0 && null >= 0) dup2(null, STDERR_FILENO);
  if (null >= 0) close(null);
}

Hush::~Hush() {
  const std::lock_guard<std::mutex> lk(hush_lock);
  if (--hushes > 0 || saved_stderr < 0) return;
  std::fflush(stderr);
  dup2(saved_stderr, STDERR_FILENO);
  close(saved_stderr);
  saved_stderr = -1;
}

}  // namespace bitmap

namespace {

using bitmap::PixPtr;

// Below this the page is not turned: the reader follows a skew of a degree
// itself (the dense layout's limit; the default layout's is 3), and a turn
// by area mapping costs as much as decoding a gray page and softens the
// cells (dense pages at 0.9 degrees with blur read worse turned than not).
constexpr double kMinTurn = 1.0;
// Up to this the page is turned as a whole, as it always was (the skew
// search's range); beyond it each block is straightened on its own, which
// keeps the corners a turn of the page would push off it.
constexpr double kMaxPageTurn = 12.0;

// The page turned by -page->skew in gray, where the area mapping keeps each
// cell's coverage, and made black and white again; a black-and-white source
// is cut again at half coverage.
bool turn_page(bitmap::PixPtr& gray, bitmap::PixPtr& bw, bool one_bit, const FrontEndOptions& opt, int dpi,
               BitmapPage* page) {
  if (!gray) gray.reset(pixConvertTo8(bw.get(), 0));
  PixPtr turned = gray ? bitmap::turn(gray.get(), page->skew) : nullptr;
  if (!turned) return false;
  PixPtr again = one_bit ? PixPtr(pixThresholdToBinary(turned.get(), 128))
                         : bitmap::binarize(turned.get(), opt.method, dpi, &page->threshold);
  if (!again) return false;
  bw = std::move(again);
  page->straightened = true;
  return true;
}

// A word's bytes in memory: the lowest first here.
constexpr bool kLittle = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Leptonica keeps a 1-bit row in 32-bit words whose most significant bit is
// the leftmost pixel; the store wants bytes in the same order. Bits past the
// width are cleared.
void pack_rows(Pix* bw, BitmapPage* page) {
  const int w = pixGetWidth(bw), h = pixGetHeight(bw);
  const l_int32 wpl = pixGetWpl(bw);
  const l_uint32* data = pixGetData(bw);
  Bitmap& bm = page->image;
  bm = Bitmap(w, h);
  const int bpl = static_cast<int>(bm.stride);
  const uint8_t last = static_cast<uint8_t>(0xFF00 >> (w % 8 == 0 ? 8 : w % 8));
  for (int y = 0; y < h; ++y) {
    const l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
    uint8_t* out = bm.bits.data() + static_cast<std::size_t>(y) * bm.stride;
    // A whole word is its four bytes in reverse order; the last bytes of a
    // row one at a time.
    const int whole = bpl / 4;
    for (int i = 0; i < whole; ++i) {
      const l_uint32 bytes = kLittle ? __builtin_bswap32(line[i]) : line[i];
      std::memcpy(out + 4 * i, &bytes, 4);
    }
    for (int b = 4 * whole; b < bpl; ++b) out[b] = static_cast<uint8_t>(line[b >> 2] >> (24 - 8 * (b & 3)));
    out[bpl - 1] &= last;
  }
}

// The page decoded by its format's reader; a single-image file is read from
// its start each time it is asked for.
BitmapStatus decode_page(ScanHandles& lib, ImageKind kind, int index, const FrontEndOptions& opt,
                         long long file_left, bitmap::Decoded* d, bool* cut) {
  switch (kind) {
    case ImageKind::tiff: return bitmap::decode_tiff(*lib.tiff, index, file_left, d, cut);
    case ImageKind::pdf: return bitmap::decode_pdf(*lib.pdf, index, opt.pdf_dpi, opt.pdf_seconds, file_left, d);
    case ImageKind::pcx: return BitmapStatus::unreadable;
    default: break;
  }
  if (std::fseek(lib.file, 0, SEEK_SET) != 0) return BitmapStatus::unreadable;
  if (kind == ImageKind::png) return bitmap::decode_png(lib.file, file_left, d);
  if (kind == ImageKind::jpeg) return bitmap::decode_jpeg(lib.file, file_left, d);
  if (kind == ImageKind::pnm) return bitmap::decode_pnm(lib.file, file_left, d);
  return bitmap::decode_bmp(lib.file, file_left, d);
}

}  // namespace

BitmapStatus read_scan_page(ScanFile& file, int index, const FrontEndOptions& opt, BitmapPage* page) {
  *page = BitmapPage{};
  if (!file.lib) return BitmapStatus::unreadable;
  if (index < 0 || index >= file.pages) return BitmapStatus::no_page;
  // Leptonica's warnings (the skew search's among them) would tear the screen.
  bitmap::quiet_libraries();
  bitmap::Decoded d;
  bool cut = false;
  const BitmapStatus s = decode_page(*file.lib, file.kind, index, opt, file.budget - file.spent, &d, &cut);
  file.cut = cut;
  if (s != BitmapStatus::ok) return s;
  file.spent += static_cast<long long>(pixGetWidth(d.pix.get())) * pixGetHeight(d.pix.get());
  return bitmap::finish_page(std::move(d), opt, page);
}

namespace bitmap {

BitmapStatus finish_page(Decoded d, const FrontEndOptions& opt, BitmapPage* page) {
  page->dpi = d.dpi;
  page->source_depth = d.source_depth;
  page->truncated = d.truncated;

  // A black-and-white source is used as it is (1 = dark in Leptonica);
  // everything else goes through gray and the binarizer.
  const bool one_bit = pixGetDepth(d.pix.get()) == 1 && pixGetColormap(d.pix.get()) == nullptr;
  PixPtr gray, bw;
  if (one_bit) {
    bw = std::move(d.pix);
  } else {
    gray = bitmap::to_gray(d.pix.get());
    d.pix.reset();
    if (!gray) return BitmapStatus::unreadable;
    // Measured before the split (and before the light is levelled), for a
    // page that read nothing.
    if (opt.look) page->look = bitmap::look_at_gray(gray.get(), d.dpi);
    // Where the light was levelled, the steps after take the levelled page.
    PixPtr flat;
    bw = bitmap::binarize(gray.get(), opt.method, d.dpi, &page->threshold, &flat);
    if (flat) gray = std::move(flat);
    page->binarized = true;
  }
  if (!bw) return BitmapStatus::unreadable;

  if (!opt.straighten) {
    pack_rows(bw.get(), page);
    return BitmapStatus::ok;
  }
  // The blocks' frames tell how the page stands; a page without them (no
  // block drawn as the printer draws them) is measured as it always was.
  bitmap::PageFrames frames = bitmap::find_frames(bw.get());
  const bitmap::Upright up = bitmap::plan_upright(frames);
  if (!up.found) {
    if (bitmap::find_skew(bw.get(), &page->skew)) {
      page->skew_measured = true;
      if (std::fabs(page->skew) >= kMinTurn && !turn_page(gray, bw, one_bit, opt, d.dpi, page))
        return BitmapStatus::unreadable;
    }
    pack_rows(bw.get(), page);
    return BitmapStatus::ok;
  }
  page->skew_measured = true;
  page->skew = up.skew;
  page->quarter = up.quarter;
  if (!up.rigid || std::fabs(up.skew) > kMaxPageTurn) {
    // Each block through its own map: from the gray, where there is one.
    if (!gray) gray.reset(pixConvert1To8(nullptr, bw.get(), 255, 0));
    int blocks = 0;
    PixPtr straight = gray ? bitmap::rectified_page(gray.get(), frames, up, &blocks) : nullptr;
    if (straight) {
      page->rectified = blocks;
      page->straightened = true;
      page->threshold = -1;
      pack_rows(straight.get(), page);
      return BitmapStatus::ok;
    }
  }
  if (up.quarter != 0) {
    // Quarter turns move pixels exactly: the black and white page, and the
    // gray one where a turn by the skew follows.
    bw.reset(pixRotateOrth(bw.get(), 4 - up.quarter));
    if (gray) gray.reset(pixRotateOrth(gray.get(), 4 - up.quarter));
    if (!bw || (page->binarized && !gray)) return BitmapStatus::unreadable;
  }
  if (std::fabs(page->skew) >= kMinTurn && !turn_page(gray, bw, one_bit, opt, d.dpi, page))
    return BitmapStatus::unreadable;
  pack_rows(bw.get(), page);
  return BitmapStatus::ok;
}

}  // namespace bitmap

BitmapStatus bitmap_page_count(const char* path, ImageKind kind, int* pages) {
  ScanFile file;
  const BitmapStatus s = open_scan(path, kind, &file);
  *pages = file.pages;
  return s;
}

BitmapStatus read_bitmap_page(const char* path, ImageKind kind, int index, const FrontEndOptions& opt,
                              BitmapPage* page) {
  *page = BitmapPage{};
  ScanFile file;
  if (const BitmapStatus s = open_scan(path, kind, &file); s != BitmapStatus::ok) return s;
  return read_scan_page(file, index, opt, page);
}

std::string page_label(const std::string& name, int index, int pages) {
  if (pages <= 1) return name;
  return name + "[" + std::to_string(index + 1) + "]";
}

bool store_from_page(LineStore& store, BitmapPage page) {
  // The page moves into the store as it is.
  return store_from_page(store, std::move(page.image));
}

}  // namespace zorbel
